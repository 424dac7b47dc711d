#include "engine/copy_ahead.h"

#include <exception>
#include <system_error>

namespace engine {

CopyAhead::CopyAhead(platform::Files& files, unsigned workers) : files_(files), workers_(0) {
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers, or none: the loop copies what nobody copies ahead
        }
    }
    workers_ = static_cast<unsigned>(threads_.size());
}

CopyAhead::~CopyAhead() {
    {
        std::unique_lock lock(mutex_);
        DiscardLocked(lock);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void CopyAhead::Submit(const std::wstring& key, std::wstring systemSource, std::wstring systemTarget) {
    if (workers_ == 0 || jobs_.count(key) != 0) return;
    auto job = std::make_shared<Job>();
    job->Source = std::move(systemSource);
    job->Target = std::move(systemTarget);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
        jobs_.emplace(key, std::move(job));
    }
    queued_.notify_one();
}

std::optional<platform::Status> CopyAhead::Take(const std::wstring& key) {
    auto found = jobs_.find(key);
    if (found == jobs_.end()) return std::nullopt;
    std::unique_lock lock(mutex_);
    std::shared_ptr<Job> job = found->second;
    // The queue runs in the loop's order, so the copy waited for is running or next.
    done_.wait(lock, [&] { return job->Done; });
    const platform::Status outcome = job->Outcome;
    if (outcome == platform::kOk) {
        jobs_.erase(found);
    } else {
        // The loop copies this file again itself, from the state a run without workers has here: nothing after
        // it copied, and nothing left of this attempt.
        DiscardLocked(lock);
    }
    return outcome;
}

void CopyAhead::Discard() {
    std::unique_lock lock(mutex_);
    DiscardLocked(lock);
}

void CopyAhead::DiscardLocked(std::unique_lock<std::mutex>& lock) {
    queue_.clear();
    done_.wait(lock, [&] {
        for (const auto& [key, job] : jobs_)
            if (job->Started && !job->Done) return false;
        return true;
    });
    // Every target was absent when its copy was queued: what is there now is the copy's own work.
    for (const auto& [key, job] : jobs_) {
        if (!job->Started) continue;
        (void)files_.SetAttributes(job->Target, platform::attr::Normal);
        (void)files_.Delete(job->Target);
    }
    jobs_.clear();
}

void CopyAhead::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        job->Started = true;
        lock.unlock();
        // A copy that could not even be tried (a worker out of memory) is not used either.
        platform::Status outcome = platform::error::NotEnoughMemory;
        try {
            outcome = files_.Copy(job->Source, job->Target, false);
        } catch (const std::exception&) {
            // Left to the loop, which copies the file itself and meets the failure where it can handle it.
        }
        lock.lock();
        job->Outcome = outcome;
        job->Done = true;
        done_.notify_all();
    }
}

}  // namespace engine
