#pragma once
// The protocol: what each path does with the engine.
//   GET  /v1/health   -> 200 "OK": the process answers (liveness; touches nothing)
//   GET  /v1/ready    -> 200 "OK", or 503 and the reason when the store cannot be used
//   GET  /metrics     -> 200, the counters in the Prometheus text format (unless turned off)
//   POST /v1/execute  body: a command document, optional Idempotency-Key -> 200 and the reply
//   POST /v1/query    Basic credentials, body: SQL   -> 200 and the engine's reply text
// A refusal (of the engine or of the front end) is answered with its code's status and the
// header Velquora-Error: CODE (RefusalHeaders.h), and a text that does not start with '<';
// 404 and 405 carry no code. Every response carries its outcome (Outcome.h) for the log
// and the metrics.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/HttpServer.h"

namespace velquora::engine {
class Engine;
}

namespace velquora::http {

class Metrics;

struct RouteContext {
    engine::Engine* engine = nullptr;
    // Null: GET /metrics is off (404), as with "metrics = off".
    Metrics* metrics = nullptr;
    // When set, /metrics is served only while it holds true (turned on and off by a reload).
    const std::atomic<bool>* metricsOn = nullptr;
    // Empty when the server is ready, else why not (a text for anyone: no host or path). It
    // runs on a socket's thread, so it must answer from state it keeps, never wait. Unset:
    // always ready.
    std::function<std::string()> readiness;
};

// The paths the server answers, as its routes declare them (the metrics' route labels).
const std::vector<std::string_view>& routePaths();

// The engine, the metrics and whatever readiness uses must outlive the handler.
Handler serverRoutes(RouteContext context);

// Only the engine's routes and health, with /metrics off and always ready.
Handler engineRoutes(engine::Engine& engine);

}  // namespace velquora::http
