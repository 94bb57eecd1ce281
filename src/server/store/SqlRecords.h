#pragma once
// The Store calls both stores answer with the same statements: users, companies and the
// first sales series. Each store runs them on a connection of its choosing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/store/Sql.h"
#include "server/store/Store.h"

namespace velquora::store {

std::optional<User> findUser(SqlSession& session, std::string_view name);
// In a transaction of its own. Throws StoreError when the company does not exist or the
// name is taken.
void addUser(SqlSession& session, const User& user);
// False when there is no such user.
bool setPasswordHash(SqlSession& session, std::string_view userName, std::string_view passwordHash);
void addSession(SqlSession& session, const Session& kept, std::string_view now, std::size_t keepPerUser);
std::optional<Session> findSession(SqlSession& session, std::string_view digest);
bool removeSession(SqlSession& session, std::string_view digest);
std::optional<Company> findCompany(SqlSession& session, int32_t id);
// Throws StoreError when there is no such company.
void requireCompany(SqlSession& session, int32_t id);
std::optional<Series> firstSalesSeries(SqlSession& session, int32_t companyId);

// What a new document refers to, checked against its company.
struct DocumentReferences {
    InsertProblem problem = InsertProblem::None;
    std::string seriesCode;  // with no problem: the series' code and the number it gives next
    int64_t nextNumber = 0;
};
DocumentReferences checkReferences(SqlSession& session, const NewSalesDocument& document);
// With problem ItemMissing, the index of the first line whose item the company lacks.
std::size_t firstMissingItem(SqlSession& session, const NewSalesDocument& document);

// Inside the insert's transaction: prunes expired keys, then records the claim's key with an
// empty reply. Returns the earlier reply when the user has the key already (then nothing was
// recorded). Where another transaction is recording the same key, waits for it to end.
std::optional<KeptReply> claimKey(SqlSession& session, const std::string& userName,
                                  const IdempotencyClaim& claim);
// The reply of the claimed insert, before its commit.
void keepReply(SqlSession& session, const std::string& userName, const IdempotencyClaim& claim,
               const std::string& reply);

}  // namespace velquora::store
