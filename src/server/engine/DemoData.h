#pragma once
// Invented companies with Greek customers, items and sales series, for demonstrations,
// tests and benchmarks. Deterministic: the same volumes give the same records.
#include <functional>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace velquora::engine {

struct DemoVolumes {
    int customers = 40;  // of the first company; the second has a quarter as many
    int items = 60;
};

inline constexpr const char* kDemoUser = "demo";         // company 1
inline constexpr const char* kSecondDemoUser = "demo2";  // company 2

// hashPassword is called once per demo user (each hash has its own salt).
std::vector<store::DemoCompany> demoCompanies(const DemoVolumes& volumes,
                                              const std::function<std::string()>& hashPassword);

// The demo users' password: the setting VLQ_DEMO_PASSWORD, else "demo".
std::string demoPasswordSetting();

}  // namespace velquora::engine
