// Owning wrappers for the system's handles, so that no logic code closes a handle by hand.
#pragma once

#include <utility>

namespace platform {

template <typename Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type value) noexcept : value_(value) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    [[nodiscard]] Type Get() const noexcept { return value_; }
    [[nodiscard]] bool Valid() const noexcept { return value_ != Traits::Invalid(); }
    explicit operator bool() const noexcept { return Valid(); }

    Type Release() noexcept { return std::exchange(value_, Traits::Invalid()); }
    void Reset(Type value = Traits::Invalid()) noexcept {
        if (Valid()) Traits::Close(value_);
        value_ = value;
    }

private:
    Type value_ = Traits::Invalid();
};

// A handle that a seam object gave out and that goes back to that object to be closed, so that a fake's
// handles are closed by the fake.
template <typename Owner, typename Handle, void (Owner::*Close)(Handle)>
class OwnedBy {
public:
    OwnedBy() noexcept = default;
    OwnedBy(Owner& owner, Handle handle) noexcept : owner_(&owner), handle_(handle) {}
    OwnedBy(const OwnedBy&) = delete;
    OwnedBy& operator=(const OwnedBy&) = delete;
    OwnedBy(OwnedBy&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedBy& operator=(OwnedBy&& other) noexcept {
        if (this != &other) {
            Reset();
            owner_ = std::exchange(other.owner_, nullptr);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~OwnedBy() { Reset(); }

    [[nodiscard]] Handle Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void Reset() noexcept {
        if (handle_ && owner_) (owner_->*Close)(handle_);
        handle_ = nullptr;
        owner_ = nullptr;
    }

private:
    Owner* owner_ = nullptr;
    Handle handle_ = nullptr;
};

}  // namespace platform
