// Test helper, loaded with LD_PRELOAD into a process: the C library's getaddrinfo as name servers
// make it, for chosen names, with no privilege needed.
//   *.hang.test   never returns, as with a name server that never answers
//   *.slow.test   1 s, then 127.0.0.1, as with a slow name server
//   *.held.test   127.0.0.1 once the file named by LOOKUP_SHIM_RELEASE exists, never without it
//   *.loop.test   127.0.0.1 at once
//   *.two.test    127.0.0.2, then 127.0.0.1, at once: a server on 127.0.0.1 only refuses the first
//   *.none.test   no such name, at once
// Every other name goes to the C library. With LOOKUP_SHIM_LOG set, each name ending in ".test" is
// appended to that file as its lookup begins, so a test knows a program has begun one.

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool endsWith(const char *name, const char *suffix)
{
    const size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && std::strcmp(name + n - s, suffix) == 0;
}

} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **res)
{
    using Real = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    const char *log = std::getenv("LOOKUP_SHIM_LOG");
    if (node && log && endsWith(node, ".test")) {
        const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const ssize_t a = ::write(fd, node, std::strlen(node));
            const ssize_t b = ::write(fd, "\n", 1);
            (void)a;
            (void)b;
            ::close(fd);
        }
    }
    if (node && endsWith(node, ".hang.test")) {
        for (;;)
            ::pause();
    }
    if (node && endsWith(node, ".held.test")) {
        const char *release = std::getenv("LOOKUP_SHIM_RELEASE");
        while (!release || ::access(release, F_OK) != 0)
            ::usleep(10000);
        node = "127.0.0.1";
    }
    if (node && endsWith(node, ".slow.test")) {
        ::sleep(1);
        node = "127.0.0.1";
    }
    if (node && endsWith(node, ".loop.test"))
        node = "127.0.0.1";
    if (node && endsWith(node, ".none.test"))
        return EAI_NONAME;
    if (node && endsWith(node, ".two.test")) {
        addrinfo *second = nullptr;
        const int rc = real("127.0.0.1", service, hints, &second);
        if (rc != 0)
            return rc;
        if (real("127.0.0.2", service, hints, res) != 0) {
            *res = second;
            return 0;
        }
        // glibc frees a list node by node, so two lists make one.
        addrinfo *last = *res;
        while (last->ai_next)
            last = last->ai_next;
        last->ai_next = second;
        return 0;
    }
    return real(node, service, hints, res);
}
