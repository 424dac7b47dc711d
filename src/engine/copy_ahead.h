// Copies done ahead of the placement loop by worker threads. The loop hands over the files it will copy to
// targets it knows to be absent, then walks its files in order as before and takes each copy's outcome where
// it would have copied: every line, progress step and error decision stays the loop's, in item order. A copy
// that failed is not used: the loop first undoes every copy it has not taken yet (so the files are exactly as a
// run without workers would have them at that point) and then copies that file itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace engine {

class CopyAhead {
public:
    // workers: the copying threads; 0 does nothing ahead (Submit is then never to be called).
    CopyAhead(platform::Files& files, unsigned workers);
    ~CopyAhead();
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    bool Enabled() const { return workers_ > 0; }
    // Queues the copy of a file to a target that does not exist. key names the target as the loop knows it;
    // systemSource and systemTarget are the paths as the system is given them.
    void Submit(const std::wstring& key, std::wstring systemSource, std::wstring systemTarget);
    bool Has(const std::wstring& key) const { return jobs_.count(key) != 0; }
    std::size_t Waiting() const { return jobs_.size(); }
    // Waits for the copy of this target and hands its outcome over to the caller; nothing when it was not
    // submitted. A failed copy is returned with everything else already undone (see Discard).
    std::optional<platform::Status> Take(const std::wstring& key);
    // Stops the copies not taken yet and removes the files they wrote.
    void Discard();

private:
    struct Job {
        std::wstring Source;
        std::wstring Target;
        bool Started = false;
        bool Done = false;
        platform::Status Outcome = 0;
    };

    void Work();
    void DiscardLocked(std::unique_lock<std::mutex>& lock);

    platform::Files& files_;
    unsigned workers_;
    std::mutex mutex_;
    std::condition_variable queued_;  // a job was queued, or the workers are to stop
    std::condition_variable done_;    // a job finished
    std::deque<std::shared_ptr<Job>> queue_;
    std::unordered_map<std::wstring, std::shared_ptr<Job>> jobs_;  // submitted and not taken, by key
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace engine
