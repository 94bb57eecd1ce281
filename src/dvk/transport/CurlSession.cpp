#include "dvk/transport/CurlSession.h"

#include <curl/curl.h>
#include <poll.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include "dvk/transport/CurlLibrary.h"
#include "dvk/transport/GzipBody.h"

namespace dvk::transport {

namespace {

CURL* handleOf(void* easy)
{
    return static_cast<CURL*>(easy);
}

// curl_easy_setopt is variadic; a failure here is a programming error or out of memory.
template <class Value>
void set(CURL* easy, CURLoption option, Value value)
{
    const CURLcode result = curlLibrary().easy_setopt(easy, option, value);
    if (result == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
}

std::string headerValue(CURL* easy, const char* name)
{
    curl_header* header = nullptr;
    if (curlLibrary().easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr)
        return {};
    return header->value;
}

// The status and headers that say what a body is; known once the body begins.
void readHead(CURL* easy, HttpResponse& response)
{
    curlLibrary().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    if (curlLibrary().easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        response.contentType = type;
    response.contentEncoding = headerValue(easy, "Content-Encoding");
    response.velquoraError = headerValue(easy, "Velquora-Error");
    response.refusedBy = headerValue(easy, "Velquora-Refused-By");
    response.retryAfter = headerValue(easy, "Retry-After");
    response.requestId = headerValue(easy, "Velquora-Request-Id");
}

// A success whose end is only the connection's close cannot be told from one cut short: the
// server always sends a length or chunks, so one that sends neither is not taken.
bool unframedSuccess(CURL* easy)
{
    long status = 0;
    curlLibrary().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299 || status == 204) return false;
    if (!headerValue(easy, "Content-Length").empty()) return false;
    std::string coding = headerValue(easy, "Transfer-Encoding");
    for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return coding.find("chunked") == std::string::npos;
}

struct Receiving {
    Receiving(CURL* handle, const HttpRequest& sent, HttpOutcome& into, std::uint64_t bytes)
        : easy(handle), request(sent), outcome(into), limit(bytes)
    {
    }
    CURL* easy;
    const HttpRequest& request;
    HttpOutcome& outcome;
    std::uint64_t limit;
    std::uint64_t received = 0;
    bool begun = false;
    bool tooLarge = false;
    bool badEncoding = false;
    bool unframed = false;
    std::unique_ptr<GzipPieces> gzip;
    std::exception_ptr thrown;

    // False when the body is not to be taken at all.
    bool begin()
    {
        begun = true;
        if (unframedSuccess(easy)) {
            unframed = true;
            return false;
        }
        if (!request.streamBody) return true;
        readHead(easy, outcome.response);
        outcome.streamed = request.streamBody(outcome.response);
        if (outcome.streamed && isGzipEncoding(outcome.response.contentEncoding))
            gzip = std::make_unique<GzipPieces>(limit);
        return true;
    }
    void take(std::string_view piece)
    {
        outcome.bytesTaken += piece.size();
        request.takeBody(piece);
    }
    // False to stop the transfer.
    bool receive(std::string_view bytes)
    {
        if (!begun && !begin()) return false;
        if (!outcome.streamed) {
            outcome.response.body.append(bytes);
            return true;
        }
        if (!gzip) {
            take(bytes);
            return true;
        }
        if (gzip->feed(bytes, [this](std::string_view piece) { take(piece); })) return true;
        (gzip->failure() == InflateFailure::TooLarge ? tooLarge : badEncoding) = true;
        return false;
    }
};

// Counts what arrives after any transfer decoding; returning less than given stops the transfer.
size_t receiveReplyBytes(char* data, size_t size, size_t count, void* userdata)
{
    auto* state = static_cast<Receiving*>(userdata);
    const size_t bytes = size * count;
    if (state->received + bytes > state->limit) {
        state->tooLarge = true;
        return 0;
    }
    state->received += bytes;
    try {
        return state->receive(std::string_view(data, bytes)) ? bytes : 0;
    } catch (...) {
        // Nothing may leave through libcurl: kept for perform() to throw.
        state->thrown = std::current_exception();
        return 0;
    }
}

struct Sending {
    std::string_view rest;
};

size_t sendBodyBytes(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* state = static_cast<Sending*>(userdata);
    const size_t bytes = std::min(size * count, state->rest.size());
    std::memcpy(buffer, state->rest.data(), bytes);
    state->rest.remove_prefix(bytes);
    return bytes;
}

HttpFailure failureOf(CURLcode code, const Receiving& receiving)
{
    if (receiving.unframed) return HttpFailure::Unframed;
    switch (code) {
        case CURLE_OK: return HttpFailure::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::Resolve;
        case CURLE_COULDNT_CONNECT: return HttpFailure::Connect;
        case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Timeout;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return HttpFailure::Broken;
        case CURLE_SEND_FAIL_REWIND: return HttpFailure::BrokenAfterSend;
        case CURLE_FILESIZE_EXCEEDED: return HttpFailure::TooLarge;
        case CURLE_WRITE_ERROR:
            return receiving.tooLarge      ? HttpFailure::TooLarge
                   : receiving.badEncoding ? HttpFailure::BadEncoding
                                           : HttpFailure::Other;
        case CURLE_PEER_FAILED_VERIFICATION: return HttpFailure::TlsUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CERTPROBLEM: return HttpFailure::TlsHandshake;
        case CURLE_SSL_CACERT_BADFILE: return HttpFailure::CaFile;
        case CURLE_OUT_OF_MEMORY: throw std::bad_alloc();
        default: return HttpFailure::Other;
    }
}

// The system's folder of trusted certificates, as libcurl was built to use it.
std::string systemCertificateFolder(CURL* easy)
{
    char* folder = nullptr;
    if (curlLibrary().easy_getinfo(easy, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr)
        return folder;
    return "/etc/ssl/certs";
}

class HeaderList {
public:
    HeaderList(const CurlFunctions& curl, const std::vector<std::string>& lines) : curl_(curl)
    {
        for (const std::string& line : lines) {
            curl_slist* grown = curl_.slist_append(list_, line.c_str());
            if (grown == nullptr) {
                curl_.slist_free_all(list_);
                throw std::bad_alloc();
            }
            list_ = grown;
        }
    }
    ~HeaderList() { curl_.slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    curl_slist* get() const { return list_; }

private:
    const CurlFunctions& curl_;
    curl_slist* list_ = nullptr;
};

// A gzipped body becomes the body the server meant, or TooLarge past the limit; one that does
// not inflate is left as it came, and the caller refuses its encoding.
void inflateBody(HttpOutcome& outcome, std::uint64_t limit)
{
    if (!isGzipEncoding(outcome.response.contentEncoding)) return;
    Inflated inflated = inflateGzip(outcome.response.body, limit);
    if (inflated.failure == InflateFailure::Corrupt) return;
    if (inflated.failure == InflateFailure::TooLarge) {
        outcome.failure = HttpFailure::TooLarge;
        outcome.response = HttpResponse{};
        return;
    }
    outcome.response.body = std::move(inflated.bytes);
    outcome.response.contentEncoding.clear();
}

}  // namespace

CurlSession::CurlSession(CurlLimits limits)
    : curl_(curlLibrary()), easy_(nullptr), limits_(std::move(limits)), errorBuffer_(CURL_ERROR_SIZE, '\0')
{
    CURL* easy = curl_.easy_init();
    if (easy == nullptr) throw std::bad_alloc();
    easy_ = easy;
    // Signals are not ours to take: the library runs in other people's threads.
    set(easy, CURLOPT_NOSIGNAL, 1L);
    set(easy, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Bodies arrive as the server sent them; perform() inflates gzip itself, within the limit.
    set(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(easy, CURLOPT_TCP_NODELAY, 1L);
    set(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connectTimeout.count()));
    set(easy, CURLOPT_LOW_SPEED_LIMIT, limits_.lowSpeedBytes);
    set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.lowSpeedTime.count()));
    // Refuses an announced length at once; receiveReplyBytes() holds the limit for the rest.
    set(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxReplyBytes));
    set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits_.caFile.empty()) {
        // CAINFO alone would replace the system's bundle; the folder keeps the system's trust.
        const std::string folder = systemCertificateFolder(easy);
        set(easy, CURLOPT_CAINFO, limits_.caFile.c_str());
        std::error_code ignored;
        if (std::filesystem::is_directory(folder, ignored)) set(easy, CURLOPT_CAPATH, folder.c_str());
    }
    set(easy, CURLOPT_WRITEFUNCTION, receiveReplyBytes);
    set(easy, CURLOPT_READFUNCTION, sendBodyBytes);
}

CurlSession::~CurlSession()
{
    curl_.easy_cleanup(handleOf(easy_));
}

HttpOutcome CurlSession::perform(const HttpRequest& request)
{
    CURL* easy = handleOf(easy_);
    HttpOutcome outcome;
    Receiving receiving(easy, request, outcome, limits_.maxReplyBytes);
    Sending sending{request.body};
    std::vector<std::string> lines = request.headers;
    lines.emplace_back("Accept-Encoding: gzip");
    const HeaderList headers(curl_, lines);

    errorBuffer_[0] = '\0';
    set(easy, CURLOPT_URL, request.url.c_str());
    set(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    set(easy, CURLOPT_HTTPHEADER, headers.get());
    set(easy, CURLOPT_WRITEDATA, &receiving);
    if (!request.post) {
        set(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.resendable) {
        set(easy, CURLOPT_POSTFIELDS, request.body.data());
        set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        // Read from a callback without a way to rewind it: libcurl then fails rather than
        // sending the body a second time.
        set(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        set(easy, CURLOPT_POST, 1L);
        set(easy, CURLOPT_READDATA, &sending);
        set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode code = curl_.easy_perform(easy);
    set(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    set(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));

    if (receiving.thrown) std::rethrow_exception(receiving.thrown);
    // A body-less success never reached the write callback: its framing is judged here.
    if (code == CURLE_OK && !receiving.begun && unframedSuccess(easy)) receiving.unframed = true;
    outcome.failure = failureOf(code, receiving);
    // A streamed gzip body that stopped short of its end did not arrive whole.
    if (outcome.failure == HttpFailure::None && receiving.gzip && !receiving.gzip->ended())
        outcome.failure = HttpFailure::BadEncoding;
    if (outcome.failure == HttpFailure::Timeout) {
        curl_off_t micros = 0;
        curl_.easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &micros);
        if (micros / 1000 < request.timeout.count() * 9 / 10) outcome.failure = HttpFailure::Stalled;
    }
    if (outcome.failure != HttpFailure::None) {
        outcome.detail = errorBuffer_[0] != '\0' ? errorBuffer_.data() : curl_.easy_strerror(code);
        outcome.response.body.clear();
        return outcome;
    }
    readHead(easy, outcome.response);
    if (!outcome.streamed) inflateBody(outcome, limits_.maxReplyBytes);
    return outcome;
}

bool CurlSession::hasOpenConnection() const
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_.easy_getinfo(handleOf(easy_), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD)
        return false;
    // An idle HTTP/1.1 connection has nothing to read: readable means closed, or garbage.
    pollfd watched{socket, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 0;
}

}  // namespace dvk::transport
