/*
 * Reads the settings anew, compares them with the ones in force and applies the difference, with
 * the steps that can fail placed first so that a failure leaves the running state as it was.
 * running_ is the record each reload compares against. Only changes that were applied enter its
 * given map, so a change that waits for a restart is found and logged again at every later reload
 * until the setting is put back.
 */
#include "server/vlqserver/SettingsReload.h"

#include <set>

namespace velquora::vlqserver {

namespace {

using http::LogLevel;

std::string joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

// The settings whose text differs (one given and the other not counts).
std::vector<std::string> changedNames(const ServeSettings& before, const ServeSettings& after)
{
    // The union of both maps, so a setting that was added or removed is seen as well as an edited
    // one; the set also gives the log a sorted order.
    std::set<std::string> names;
    for (const auto& [name, value] : before.given) names.insert(name);
    for (const auto& [name, value] : after.given) names.insert(name);
    std::vector<std::string> changed;
    for (const std::string& name : names) {
        const auto a = before.given.find(name);
        const auto b = after.given.find(name);
        // Compares the text and not the meaning: "5" rewritten as "5.0" counts as changed.
        const bool same = a != before.given.end() && b != after.given.end() && a->second == b->second;
        if (!same) changed.push_back(name);
    }
    return changed;
}

}  // namespace

SettingsReload::SettingsReload(std::vector<std::string> args, std::string defaultFile, ServeSettings running,
                               http::ServerLog& log, http::HttpServer& server, engine::Engine& engine,
                               std::atomic<bool>& metricsOn)
    : args_(std::move(args)),
      defaultFile_(std::move(defaultFile)),
      running_(std::move(running)),
      log_(log),
      server_(server),
      engine_(engine),
      metricsOn_(metricsOn)
{
}

void SettingsReload::reload()
{
    ServeSettings next;
    try {
        // SettingsFileError derives from std::runtime_error, so its handler has to come before the
        // general one to log the mistakes on one line.
        next = readServeSettings(args_, defaultFile_);
    } catch (const SettingsFileError& e) {
        log_.event(LogLevel::Error,
                   "SIGHUP: the settings have mistakes; nothing changed: " + joined(e.mistakes(), "; "));
        return;
    } catch (const std::exception& e) {
        log_.event(LogLevel::Error,
                   std::string("SIGHUP: the settings cannot be used; nothing changed: ") + e.what());
        return;
    }

    // Replacing the certificate or key can be done live, but turning TLS on or off cannot, so
    // those names then go to later whatever changesWhileServing says.
    std::vector<std::string> live, later;
    for (const std::string& name : changedNames(running_, next)) {
        const bool tlsSwitch = (name == "tls-cert" || name == "tls-key") &&
                               running_.server.tls.has_value() != next.server.tls.has_value();
        (changesWhileServing(name) && !tlsSwitch ? live : later).push_back(name);
    }

    // The pair is loaded again on every SIGHUP (renewed files under the same names); when it
    // cannot be, nothing else changes either.
    const bool tls = running_.server.tls.has_value() && next.server.tls.has_value();
    // Comes before the log, metrics and limits are touched, because a failure here must still be
    // able to leave them alone.
    if (tls) {
        try {
            server_.reloadTls(next.server.tls);
        } catch (const std::exception& e) {
            log_.event(
                LogLevel::Error,
                std::string(
                    "SIGHUP: the TLS pair could not be loaded; the old one stays and nothing changed: ") +
                    e.what());
            return;
        }
    }

    log_.reconfigure(next.logLevel, next.logFormat);
    metricsOn_ = next.metrics;
    server_.updateLimits(next.server);
    engine_.changeLimits(next.engine);
    // A setting dropped from the file or flags is erased here too; otherwise the next reload would
    // report it as changed again.
    for (const std::string& name : live) {
        const auto given = next.given.find(name);
        if (given != next.given.end())
            running_.given[name] = given->second;
        else
            running_.given.erase(name);
    }
    // The other parsed fields of running_ keep their starting values: later comparisons use given,
    // and of running_.server only tls.
    running_.logLevel = next.logLevel;
    running_.logFormat = next.logFormat;
    running_.metrics = next.metrics;
    if (tls) running_.server.tls = next.server.tls;

    for (const std::string& name : later)
        log_.event(LogLevel::Warn, "SIGHUP: " + name + " changed; takes effect after a restart");
    std::string done = "SIGHUP: settings read again" +
                       (next.settingsFile.empty() ? std::string() : " from " + next.settingsFile) + "; " +
                       (live.empty() ? std::string("nothing to change") : "changed " + joined(live, ", "));
    if (tls) done += "; the TLS certificate and key were loaded again";
    log_.event(LogLevel::Info, done);
}

}  // namespace velquora::vlqserver
