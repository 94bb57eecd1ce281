#include "server/engine/ReplyBudget.h"

namespace velquora::engine {

ReplyBudget::ReplyBudget(std::size_t totalBytes, std::size_t perUserBytes, std::function<void()> released,
                         std::size_t largeBytes)
    : total_(totalBytes), perUser_(perUserBytes), released_(std::move(released)), largeBytes_(largeBytes)
{
}

ReplyBudget::Hold::~Hold()
{
    // A refused reply was stopped part way: what it read is let go as well.
    if (bytes_ != 0 || refused_) budget_->give(user_, bytes_, refused_);
}

bool ReplyBudget::Hold::growTo(std::size_t bytes)
{
    if (bytes <= bytes_) return true;
    if (!budget_->take(user_, bytes - bytes_)) {
        refused_ = true;
        return false;
    }
    bytes_ = bytes;
    return true;
}

std::shared_ptr<ReplyBudget::Hold> ReplyBudget::hold(std::string user)
{
    return std::shared_ptr<Hold>(new Hold(shared_from_this(), std::move(user)));
}

std::size_t ReplyBudget::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

bool ReplyBudget::take(const std::string& user, std::size_t more)
{
    std::lock_guard lock(mutex_);
    std::size_t& mine = users_[user];
    if (held_ + more > total_ || mine + more > perUser_) {
        if (mine == 0) users_.erase(user);
        return false;
    }
    held_ += more;
    mine += more;
    return true;
}

void ReplyBudget::give(const std::string& user, std::size_t bytes, bool refused)
{
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
        auto mine = users_.find(user);
        if (mine != users_.end() && (mine->second -= bytes) == 0) users_.erase(mine);
    }
    if ((bytes >= largeBytes_ || refused) && released_) released_();
}

}  // namespace velquora::engine
