#include "dvk/transport/CurlLibrary.h"

#include <dlfcn.h>

#include <new>
#include <string>

#include "dvk/transport/TransportError.h"

namespace dvk::transport {

namespace {

// The ABI the headers describe; the name the dynamic linker would have looked for.
constexpr const char* kCurlSoname = "libcurl.so.4";

class Loader {
public:
    explicit Loader(void* library) : library_(library) {}

    template <class Function>
    void bind(Function& function, const char* name)
    {
        void* symbol = ::dlsym(library_, name);
        if (symbol == nullptr) missing_ = name;
        // POSIX makes an object pointer from dlsym callable as the function it names.
        function = reinterpret_cast<Function>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    }
    const std::string& missing() const { return missing_; }

private:
    void* library_;
    std::string missing_;
};

CurlFunctions load()
{
    // Never closed: sessions may live until the process ends.
    void* library = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        throw TransportError(FailureKind::Setting,
                             std::string("HTTP needs libcurl, which cannot be loaded: ") +
                                 (why != nullptr ? why : kCurlSoname));
    }
    CurlFunctions f{};
    Loader loader(library);
    loader.bind(f.global_init, "curl_global_init");
    loader.bind(f.easy_init, "curl_easy_init");
    loader.bind(f.easy_cleanup, "curl_easy_cleanup");
    loader.bind(f.easy_setopt, "curl_easy_setopt");
    loader.bind(f.easy_getinfo, "curl_easy_getinfo");
    loader.bind(f.easy_perform, "curl_easy_perform");
    loader.bind(f.easy_strerror, "curl_easy_strerror");
    loader.bind(f.easy_header, "curl_easy_header");
    loader.bind(f.slist_append, "curl_slist_append");
    loader.bind(f.slist_free_all, "curl_slist_free_all");
    if (!loader.missing().empty())
        throw TransportError(FailureKind::Setting, std::string(kCurlSoname) + " lacks " + loader.missing() +
                                                       " (libcurl 7.84 or later is needed)");
    if (f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::bad_alloc();
    return f;
}

}  // namespace

const CurlFunctions& curlLibrary()
{
    // A load that throws leaves this unset, and the next session tries again.
    static const CurlFunctions functions = load();
    return functions;
}

}  // namespace dvk::transport
