#pragma once
// A file descriptor that closes itself: the one owner of it, moved and never
// copied. Plain C++ (no Qt): the one descriptor type of every program of ours.
//
//   FileDescriptor fd(::open(path, O_PATH | O_CLOEXEC));
//   if (!fd) ... // errno from open
//   ::fstat(fd.get(), &st);
//   int raw = fd.release(); // the caller closes it now

#include <cerrno>
#include <unistd.h>
#include <utility>

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the one held (errno is kept), and holds fd instead.
    void reset(int fd = -1)
    {
        if (m_fd >= 0 && m_fd != fd) {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};
