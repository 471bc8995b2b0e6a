// A large reply body made piece by piece as the client takes it, so that
// answering with megabytes, or without end, costs the server no memory.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace VorlSandbox {

// `head`, then `filler` repeated, then `tail`, `total` bytes in all (-1:
// without end and without tail, which is always chunked; the last filler is
// cut to fit), framed by Content-Length or chunked.
inline void SetFillerBody(httplib::Response& res, const std::string& head, long long total,
                          bool chunked, const std::string& contentType,
                          const std::string& filler = "x", const std::string& tail = "") {
    // About 64 KB of whole fillers, written at a time.
    std::string block;
    while (block.size() < 64 * 1024)
        block += filler;
    const size_t tailStart =
        total >= 0 ? static_cast<size_t>(total) - std::min(tail.size(), static_cast<size_t>(total))
                   : SIZE_MAX;
    auto provide = [head, total, block, tail, tailStart](size_t offset, httplib::DataSink& sink) {
        if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
        if (total >= 0 && offset >= static_cast<size_t>(total)) {
            if (sink.done) sink.done();  // chunked framing only
            return true;
        }
        if (offset >= tailStart) {
            const size_t from = offset - tailStart;
            return sink.write(tail.data() + from, tail.size() - from);
        }
        // Fillers line up from the end of the head.
        const size_t into = (offset - head.size()) % block.size();
        size_t piece = block.size() - into;
        if (total >= 0) piece = std::min(piece, tailStart - offset);
        return sink.write(block.data() + into, piece);
    };
    if (chunked || total < 0) {
        res.set_chunked_content_provider(contentType, provide);
    } else {
        res.set_content_provider(static_cast<size_t>(total), contentType,
                                 [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                     return provide(offset, sink);
                                 });
    }
}

}  // namespace VorlSandbox
