// All work runs on one thread with a large stack, so that deep but legitimate
// recursion in scripts has room; what is too deep still ends with an error.
#include "main/process.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <initializer_list>

#include "main/cli.h"

namespace {

constexpr size_t kStackBytes = size_t{1} << 30;  // reserved address space, touched on demand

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
    Job job{argc, argv};

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_job, &job) != 0) {
        run_job(&job);  // no big stack available: run here, the depth checks still hold
    } else {
        // The signals that the job may catch go to the thread that runs it: Ctrl-C, so
        // that in the shell it cuts short a wait of that thread (a sleep, a read at the
        // prompt), and those of the terminal's handlers, so that one thread takes a stop,
        // a continue and an end in the order they come. Taken here and passed on, an end
        // could be caught by a stop halfway and never reach the job.
        sigset_t job_signals;
        sigemptyset(&job_signals);
        for (int s : {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&job_signals, s);
        pthread_sigmask(SIG_BLOCK, &job_signals, nullptr);
        pthread_join(thread, nullptr);
    }
    pthread_attr_destroy(&attr);
    std::fflush(nullptr);
    return job.exit_code;
}

}  // namespace kestrin
