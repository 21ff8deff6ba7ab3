// All work runs on one thread with a large stack of its own, so that deep but
// legitimate recursion in scripts has room; what is too deep still ends with an error.
#include "main/process.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "main/cli.h"
#include "platform/memory_limit.h"
#include "support/large_stack.h"

namespace {

constexpr size_t kLargestStack = size_t{1} << 30;
// An address-space or data limit counts the stack's whole mapping, used or not: under
// one the stack is at most this, so that a program needs a fixed margin over what it
// uses without a limit, whatever the limit.
constexpr size_t kLargestLimitedStack = size_t{32} << 20;
// Room for the parser's reserve and a few thousand nested calls.
constexpr size_t kSmallestStack = size_t{512} << 10;

// The job's stack: an eighth of what the memory limits leave, within the bounds above.
// The depth guards follow the stack obtained, so a tight limit gives less depth and
// the heap keeps most of the room.
size_t job_stack_bytes() {
    size_t largest = kestrin::mappings_limited() ? kLargestLimitedStack : kLargestStack;
    return std::clamp(kestrin::memory_left_bytes() / 8, kSmallestStack, largest);
}

struct Job {
    int argc;
    char** argv;
    int exit_code = 0;
};

void* run_job(void* p) {
    Job* job = static_cast<Job*>(p);
    job->exit_code = kestrin::run_command_line(job->argc, job->argv);
    return nullptr;
}

}  // namespace

namespace kestrin {

int run_process(int argc, char** argv) {
    // A write to a closed pipe or socket is an error result, never the end of the process.
    signal(SIGPIPE, SIG_IGN);
    // Every thread allocates from the one heap. A thread's own heap would first reserve
    // 64 MiB of address space, which under an address-space limit often cannot be had,
    // and the allocator would then give each small block a mapping of its own.
    mallopt(M_ARENA_MAX, 1);
    // The stack is taken before anything else allocates. When even this cannot be had,
    // memory is too short to run anything: so short, too, that the runtime may have
    // found no room for the exception a failed allocation throws.
    MappedStack stack(job_stack_bytes());
    Job job{argc, argv};
    pthread_t thread;
    if (!stack.start_thread(thread, run_job, &job)) return fail_out_of_memory(argc, argv);
    // The signals that the job may catch go to the thread that runs it: Ctrl-C, so that
    // in the shell it cuts short a wait of that thread (a sleep, a read at the prompt),
    // and those of the terminal's handlers, so that one thread takes a stop, a continue
    // and an end in the order they come. Taken here and passed on, an end could be
    // caught by a stop halfway and never reach the job.
    sigset_t job_signals;
    sigemptyset(&job_signals);
    for (int s : {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&job_signals, s);
    pthread_sigmask(SIG_BLOCK, &job_signals, nullptr);
    pthread_join(thread, nullptr);
    std::fflush(nullptr);
    return job.exit_code;
}

}  // namespace kestrin
