// Test hooks that are in force for a scope. The innermost scope's hook is the
// one called; when a scope ends, the one made before it is in force again, so
// nothing is ever reset by hand. Tag tells hooks of one function type apart.
#pragma once

#include <vector>

namespace platform {

template <class Tag, class Fn>
class ScopedHook {
public:
    explicit ScopedHook(Fn f) : f_(std::move(f)) { hooks().push_back(&f_); }
    ~ScopedHook() { std::erase(hooks(), &f_); }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

    // The hook in force, or nullptr when no scope holds one.
    static const Fn* current() { return hooks().empty() ? nullptr : hooks().back(); }

private:
    static std::vector<const Fn*>& hooks() {
        static std::vector<const Fn*> v;
        return v;
    }
    Fn f_;
};

}  // namespace platform
