// Shared state of the application, one record per type, alive until the process ends.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/base_names.h"

namespace shell {

class StateRegistry {
  public:
    // Registering a type twice is a fault: the first record is the one everybody holds.
    template <class T>
    void register_state(std::shared_ptr<T> state) {
        std::lock_guard lock(m_mutex);
        auto [it, inserted] = m_states.emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted) fault("state registered twice");
    }

    // Null when the type was never registered.
    template <class T>
    std::shared_ptr<T> lookup_state() const {
        std::lock_guard lock(m_mutex);
        auto it = m_states.find(std::type_index(typeid(T)));
        if (it == m_states.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

}  // namespace shell
