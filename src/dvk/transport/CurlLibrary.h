#pragma once
// libcurl, loaded when the first HTTP session needs it rather than with libdvk: a program on
// the local database (vlq on the embedded engine, the client without a server) then does not
// pay, at every start, for loading libcurl and the dozens of libraries it brings.
#include <curl/curl.h>

namespace dvk::transport {

// The libcurl functions the HTTP session calls, under their own names less "curl_".
struct CurlFunctions {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* easy);
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
    CURLcode (*easy_perform)(CURL* easy);
    const char* (*easy_strerror)(CURLcode code);
    CURLHcode (*easy_header)(CURL* easy, const char* name, size_t index, unsigned int origin, int request,
                             curl_header** header);
    curl_slist* (*slist_append)(curl_slist* list, const char* line);
    void (*slist_free_all)(curl_slist* list);
};

// Loads libcurl and initialises it once per process; later calls return the same functions.
// Throws TransportError(Setting) naming the library when it cannot be loaded, std::bad_alloc
// when it cannot start.
const CurlFunctions& curlLibrary();

}  // namespace dvk::transport
