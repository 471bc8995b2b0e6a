// What the sandbox remembers across restarts: users, orders with their pay
// reports, and attributions. Kept as one JSON file in the state folder and
// replaced whole after every change.
//
// Not thread safe: the owner serialises all calls.
#pragma once

#include <cstdint>
#include <string>

#include "SandboxConfig.h"

namespace VorlSandbox {

class StateStore {
public:
    explicit StateStore(std::string path);

    // Reads the file; a missing file is an empty state. False, with the
    // reason, when the file exists but cannot be used: the sandbox refuses to
    // start rather than overwrite what a developer may still need.
    bool Load(std::string& error);

    // Writes the whole state; false when the file could not be replaced.
    bool Save() const;

    // The publisher's user id for an Epic account, made on first sight and
    // the same for ever after (until a reset).
    int64_t UserIdFor(const std::string& puserId);

    // A new order id, unique also across resets.
    std::string NewOrderId();

    void AddOrder(Json order);
    Json* FindOrder(const std::string& orderId);
    const Json& Orders() const { return doc_.at("orders"); }

    void AddAttribution(Json record);
    const Json& Attributions() const { return doc_.at("attributions"); }

    // Forgets everything.
    void Clear();

private:
    std::string path_;
    Json doc_;
};

}  // namespace VorlSandbox
