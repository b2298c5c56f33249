// Test helper, loaded with LD_PRELOAD into a child process: the C library's getaddrinfo as a name
// server outage makes it, for chosen names, with no privilege needed.
//   *.hang.test   never returns, as with a name server that never answers
//   *.slow.test   1 s, then 127.0.0.1, as with a slow name server
//   *.loop.test   127.0.0.1 at once
// Every other name goes to the C library.

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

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
    if (node && endsWith(node, ".hang.test")) {
        for (;;)
            ::pause();
    }
    if (node && endsWith(node, ".slow.test")) {
        ::sleep(1);
        node = "127.0.0.1";
    }
    if (node && endsWith(node, ".loop.test"))
        node = "127.0.0.1";
    return real(node, service, hints, res);
}
