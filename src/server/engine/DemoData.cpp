/*
 * Makes two demo companies by arithmetic on a running index, with no random numbers, so equal
 * volumes repeat the same records. The customer and item builders add a seed to the index and use
 * the sum to step through the fixed lists below; the second company passes other seeds and so
 * starts elsewhere in them. Codes come from the plain index and start at 1 in both companies.
 * Changing the length or order of a list changes the records made from it.
 */
#include "server/engine/DemoData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velquora::engine {

namespace {

const std::vector<std::string> kSurnames{
    "Παπαδόπουλος", "Γεωργίου",      "Νικολάου",  "Ιωάννου",   "Κωνσταντίνου", "Δημητρίου",   "Παπαγεωργίου",
    "Οικονόμου",    "Μακρής",        "Βασιλείου", "Αθανασίου", "Χριστοδούλου", "Αντωνίου",    "Καραγιάννης",
    "Πετρόπουλος",  "Σταματόπουλος", "Μαυρίδης",  "Αλεξίου",   "Ζαχαρίου",     "Λαμπρόπουλος"};
const std::vector<std::string> kFirstNames{"Γιώργος",  "Νίκος",   "Μαρία", "Ελένη",  "Δημήτρης",
                                           "Κατερίνα", "Γιάννης", "Σοφία", "Κώστας", "Αναστασία"};
const std::vector<std::string> kTrades{"Εμπορική",    "Τρόφιμα",      "Τεχνική", "Κάβα",          "Αρτοποιία",
                                       "Παντοπωλείο", "Ξενοδοχειακή", "Εστίαση", "Ζαχαροπλαστική"};
const std::vector<std::string> kForms{"Α.Ε.", "Ο.Ε.", "Ε.Π.Ε.", "& ΣΙΑ Ο.Ε.", "Ι.Κ.Ε."};
const std::vector<std::string> kCities{"Αθήνα",    "Θεσσαλονίκη", "Πάτρα",  "Ηράκλειο", "Λάρισα", "Βόλος",
                                       "Ιωάννινα", "Χανιά",       "Καβάλα", "Ρόδος",    "Σέρρες", "Καλαμάτα"};

struct Product {
    const char* name;
    bool liquid;
    double pricePerUnit;  // of the smallest pack
};
const std::vector<Product> kProducts{{"Ελαιόλαδο έξτρα παρθένο", true, 6.80},
                                     {"Φέτα ΠΟΠ", false, 4.90},
                                     {"Μέλι θυμαρίσιο", false, 7.50},
                                     {"Ελιές Καλαμών", false, 3.20},
                                     {"Γραβιέρα Κρήτης", false, 6.10},
                                     {"Τσάι του βουνού", false, 2.40},
                                     {"Ρίγανη", false, 1.90},
                                     {"Φασόλια γίγαντες", false, 3.60},
                                     {"Φακές ψιλές", false, 2.10},
                                     {"Ρύζι καρολίνα", false, 1.70},
                                     {"Τραχανάς ξινός", false, 3.30},
                                     {"Χυλοπίτες", false, 2.20},
                                     {"Σάλτσα ντομάτας", true, 1.40},
                                     {"Ούζο", true, 9.90},
                                     {"Τσίπουρο", true, 11.50},
                                     {"Κρασί λευκό ξηρό", true, 5.60},
                                     {"Κρασί ερυθρό", true, 6.20},
                                     {"Χαλβάς με αμύγδαλα", false, 3.80},
                                     {"Παστέλι σουσαμιού", false, 1.20},
                                     {"Καφές ελληνικός", false, 3.10}};
// One pack size, worded for solids and for liquids; multiple scales the product's price for the
// smallest pack. Olive oil at 6.80 costs 6.80 * 8.4 = 57.12 in the largest.
struct Pack {
    const char* solid;
    const char* liquid;
    double multiple;
};
const std::vector<Pack> kPacks{
    {"500 γρ.", "750 ml", 1.0}, {"1 κιλό", "1 λίτρο", 1.85}, {"5 κιλά", "5 λίτρα", 8.4}};

const std::string& pick(const std::vector<std::string>& list, std::size_t n)
{
    // The remainder lets callers pass an index of any size; the list must not be empty.
    return list[n % list.size()];
}

// The format must take exactly one long long. Text beyond 31 bytes would be cut off, and a Greek
// letter counts as two.
std::string numbered(const char* format, long long n)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

// Rounds to two decimals, halves away from zero: 16.983 becomes 16.98.
double cents(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Person or business, cycling through the lists with strides that avoid repeats for a while.
std::string customerName(std::size_t i)
{
    std::string name;
    // Every third index is a person: i = 0 gives "Γιώργος Ιωάννου" (surname 3), while i = 1 gives
    // the business "Ιωάννου Τρόφιμα Α.Ε." (surname 3, trade 1, form 0).
    if (i % 3 == 0)
        name = pick(kFirstNames, i / 3) + " " + pick(kSurnames, i * 7 + 3);
    else
        name = pick(kSurnames, i * 3) + " " + pick(kTrades, i) + " " + pick(kForms, i / 2);
    // Business names start over after 180 indexes, the common period of 20 surnames and 9 trades,
    // so later rounds get a number: i = 181 gives the name of i = 1 with " 2" after it.
    const std::size_t round = i / 180;
    if (round > 0) name += " " + std::to_string(round + 1);
    return name;
}

std::vector<store::DemoCustomer> customers(int count, unsigned long long seed)
{
    std::vector<store::DemoCustomer> out;
    for (int n = 0; n < count; ++n) {
        auto i = static_cast<std::size_t>(n);
        store::DemoCustomer c;
        c.code = numbered("Π%05lld", n + 1);
        c.name = customerName(i + seed);
        // The multiplier shares no factor with the modulus, so neighbouring indexes get different
        // numbers: index 0 with seed 0 gives 100000019, index 1 gives 100007938. The phone below
        // works the same way, padded to seven digits after 210.
        c.taxId = numbered("%09lld", static_cast<long long>((i + seed) * 7919 + 100000019) % 1000000000);
        // A stride of 5 over 12 cities visits each one before any repeats.
        c.city = pick(kCities, i * 5 + seed);
        c.phone = numbered("210%07lld", static_cast<long long>((i + seed) * 104729) % 10000000);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<store::DemoItem> items(int count, std::size_t seed)
{
    std::vector<store::DemoItem> out;
    // 20 products in 3 packs: 60 descriptions before they repeat.
    const std::size_t variants = kProducts.size() * kPacks.size();
    for (int n = 0; n < count; ++n) {
        auto i = static_cast<std::size_t>(n) + seed;
        const Product& product = kProducts[i % kProducts.size()];
        // The pack changes only after a full round of products: i = 0 is olive oil in 750 ml, i =
        // 20 the same oil in 1 litre.
        const Pack& pack = kPacks[(i / kProducts.size()) % kPacks.size()];
        store::DemoItem item;
        item.code = numbered("Ε%05lld", n + 1);
        item.description = std::string(product.name) + " " + (product.liquid ? pack.liquid : pack.solid);
        // Tells repeats apart: i = 60 is the first product and pack again, marked "(2)".
        if (i >= variants) item.description += " (" + std::to_string(i / variants + 1) + ")";
        item.unit = "ΤΕΜ";
        item.wholesalePrice = cents(product.pricePerUnit * pack.multiple);
        // Built on the wholesale price already rounded: 6.80 * 1.85 = 12.58, then 12.58 * 1.35
        // gives 16.98.
        item.retailPrice = cents(item.wholesalePrice * 1.35);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

std::vector<store::DemoCompany> demoCompanies(const DemoVolumes& volumes,
                                              const std::function<std::string()>& hashPassword)
{
    store::DemoCompany first;
    first.company = {0, "ΑΙΓ", "Αιγαίο Τρόφιμα Α.Ε."};
    first.series = {{"ΤΔΑ", "Τιμολόγιο - Δελτίο Αποστολής Α", true},
                    {"ΤΠΑ", "Τιμολόγιο Πώλησης Α", true},
                    {"ΤΠΒ", "Τιμολόγιο Πώλησης Β", true},
                    {"ΠΤΑ", "Πιστωτικό Τιμολόγιο Α", false}};
    first.customers = customers(volumes.customers, 0);
    first.items = items(volumes.items, 0);
    first.users = {{kDemoUser, 0, hashPassword()}};

    store::DemoCompany second;
    second.company = {0, "ΟΡΕ", "Ορεινή Γεύση Ο.Ε."};
    second.series = {{"ΤΠ", "Τιμολόγιο Πώλησης", true}, {"ΠΤ", "Πιστωτικό Τιμολόγιο", false}};
    // The division drops the remainder, so 3 customers would give 0; the floor of 1 keeps the
    // second company from being empty.
    second.customers = customers(std::max(1, volumes.customers / 4), 7);
    second.items = items(std::max(1, volumes.items / 4), 11);
    second.users = {{kSecondDemoUser, 0, hashPassword()}};
    return {std::move(first), std::move(second)};
}

std::string demoPasswordSetting()
{
    const char* value = std::getenv("VLQ_DEMO_PASSWORD");
    // A variable that is set but empty counts as unset.
    return value && *value ? value : "demo";
}

}  // namespace velquora::engine
