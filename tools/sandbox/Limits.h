// What the sandbox takes in and keeps, in one place. It serves one developer
// and their tests on a loopback address, yet a buggy or hostile client must
// not take it down, fill its memory or starve the other clients.
#pragma once

#include <cstddef>

namespace VorlSandbox {

// The largest request body, declared or chunked: a real request is a few
// KB; anything past this is refused with 413 as it arrives.
inline constexpr size_t kMaxBodyBytes = 1 << 20;

// The most headers a request may carry (the SDK sends five); more is
// refused with 431.
inline constexpr size_t kMaxHeaderCount = 100;

// The recorded requests and the tracking events are each kept within this
// many bytes (the text each is kept as: a recorded request's entry as JSON,
// an event's body as received); the oldest go first.
inline constexpr size_t kKeptBytes = 32 << 20;
// ... and within this many entries.
inline constexpr size_t kKeptEntries = 10000;

// How long a connection may stay silent: before its TLS handshake, within a
// request, and between requests of a kept-alive connection. Loopback
// clients answer in microseconds; a silent one gives its thread up soon.
inline constexpr int kReadTimeoutSeconds = 1;
inline constexpr int kKeepAliveSeconds = 5;
// Requests served on one kept-alive connection before it is closed, as a
// production server allows: a client should not pay a new handshake every
// few requests.
inline constexpr size_t kKeepAliveRequests = 1000;

// Memory the requests being handled and the listings being sent may take
// at once, beside what is kept (above); past it a request is refused with
// HTTP 503 until others have finished.
inline constexpr size_t kMemoryBudgetBytes = 64 << 20;
// What one request's body costs while it is handled, as a multiple of its
// size: the body, its decoded pairs, the recorded entry and its text.
inline constexpr size_t kHandlingCostFactor = 4;

// The most name and value pairs decoded from one form (the SDK sends at
// most twenty); a form with more is refused with code 400, and only these
// are recorded.
inline constexpr size_t kMaxFormPairs = 1000;

// The most values a JSON text from a client (an event, extVerifyInfo, a
// fault list) may hold: a document costs some 50 to 100 bytes per value, so
// 1 MB of "[{},{},...]" would otherwise take a hundred MB or more.
inline constexpr size_t kMaxJsonValues = 20000;

// The most faults queued at once (each entry counts once, whatever its
// "times"); more is refused with HTTP 400.
inline constexpr size_t kMaxQueuedFaults = 1000;

// Connections waiting to be accepted (the operating system's queue).
inline constexpr int kListenBacklog = 1024;

// Connections served at once, one thread each while it lasts. Injected
// delays hold one each; idle clients leave within the read time-out.
inline constexpr size_t kMaxConnectionThreads = 512;

}  // namespace VorlSandbox
