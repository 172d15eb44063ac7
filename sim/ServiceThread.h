#pragma once

#include <thread>

namespace sim {

// A transport's own thread, woken for shutdown through a pipe that run() polls beside its sockets.
// Derived classes call start() once set up and stop() in their destructor.
class ServiceThread
{
public:
    ServiceThread(const ServiceThread &) = delete;
    ServiceThread &operator=(const ServiceThread &) = delete;

protected:
    ServiceThread();
    virtual ~ServiceThread();

    void start();
    void stop();
    // Polls wakeFd among its own descriptors and returns when it becomes readable.
    virtual void run(int wakeFd) = 0;

private:
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Writes all bytes to fd, retrying short writes; false on failure.
bool writeAll(int fd, const char *data, long size);

} // namespace sim
