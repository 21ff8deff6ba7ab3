// Complete requests on their way from the server's connections to the owner's thread.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "platform/http_server.h"

namespace kestrin {

class RequestQueue {
public:
    // False once closed; the request then stays with the caller.
    bool push(std::unique_ptr<HttpRequest>& request);

    // Null once closed, or at Ctrl-C in the shell, which a condition variable does not
    // notice by itself: the wait looks at the flag now and then. Throws std::bad_alloc
    // once a worker has run out of memory, so the run ends as on its own thread.
    std::unique_ptr<HttpRequest> pop();

    // Refuses later requests; the waiting ones are dropped, which answers them 500.
    // After a worker ran out of memory, the owner's next pop throws.
    void close(bool out_of_memory = false);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::list<std::unique_ptr<HttpRequest>> items_;  // a list: closing must not need memory
    bool closed_ = false;
    bool waiting_ = false;
    bool out_of_memory_ = false;
};

}  // namespace kestrin
