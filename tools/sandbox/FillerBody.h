// A large reply body made piece by piece as the client takes it, so that
// answering with megabytes, or without end, costs the server no memory.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <string>

namespace VorlSandbox {

// `head`, then filler up to `total` bytes in all (-1: without end, which is
// always chunked), framed by Content-Length or chunked.
inline void SetFillerBody(httplib::Response& res, const std::string& head, long long total,
                          bool chunked, const std::string& contentType) {
    auto provide = [head, total](size_t offset, httplib::DataSink& sink) {
        static const std::string kFiller(64 * 1024, 'x');
        if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
        size_t piece = kFiller.size();
        if (total >= 0) {
            if (offset >= static_cast<size_t>(total)) {
                if (sink.done) sink.done();  // chunked framing only
                return true;
            }
            piece = std::min<size_t>(piece, static_cast<size_t>(total) - offset);
        }
        return sink.write(kFiller.data(), piece);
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
