#pragma once
// The memory the rows of query replies hold until their last piece is sent: one budget for
// the whole server and a share of it per user, so clients that ask for large replies and do
// not read them hold a bounded amount, and one user's cannot take every other user's room.
// A query that would go over is stopped while its rows are read and refused "busy".
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velquora::engine {

class ReplyBudget : public std::enable_shared_from_this<ReplyBudget> {
public:
    // Made with std::make_shared (its holds keep it). released: called (outside the lock)
    // after a hold of at least `largeBytes`, or a refused one, ends, so the program can give
    // the memory back to the system; may be empty.
    ReplyBudget(std::size_t totalBytes, std::size_t perUserBytes, std::function<void()> released = {},
                std::size_t largeBytes = std::size_t{8} << 20);

    // What one reply holds; given back when the last owner lets go of it.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The reply now holds `bytes` in all; false (and nothing more held) when that would
        // take the server or the user over the budget.
        bool growTo(std::size_t bytes);
        std::size_t bytes() const { return bytes_; }

    private:
        friend class ReplyBudget;
        Hold(std::shared_ptr<ReplyBudget> budget, std::string user)
            : budget_(std::move(budget)), user_(std::move(user))
        {
        }
        std::shared_ptr<ReplyBudget> budget_;  // a reply may outlive whoever made it
        std::string user_;
        std::size_t bytes_ = 0;
        bool refused_ = false;
    };

    std::shared_ptr<Hold> hold(std::string user);
    std::size_t held() const;

private:
    bool take(const std::string& user, std::size_t more);
    void give(const std::string& user, std::size_t bytes, bool refused);

    const std::size_t total_;
    const std::size_t perUser_;
    const std::function<void()> released_;
    const std::size_t largeBytes_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
    std::map<std::string, std::size_t> users_;
};

}  // namespace velquora::engine
