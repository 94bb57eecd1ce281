#pragma once
// The protocol: what each path does with the engine.
//   GET  /v1/health   -> 200 "OK"
//   POST /v1/execute  body: a command document       -> 200 and the engine's reply text
//   POST /v1/query    Basic credentials, body: SQL   -> 200 and the engine's reply text
// The engine's errors are replies like any other (200, a text that does not start with
// '<'); the 4xx statuses mean the request never reached the engine, and carry a text too.
#include "server/http/HttpServer.h"

namespace velquora::engine {
class Engine;
}

namespace velquora::http {

// The engine must outlive the handler.
Handler engineRoutes(engine::Engine& engine);

}  // namespace velquora::http
