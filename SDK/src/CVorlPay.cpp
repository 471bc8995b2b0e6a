#include "src/CVorlPay.h"

#include <vector>

#include "http/CVorlApi.h"
#include "src/Log.h"
#include "utils/Json.h"
#include "utils/TextConv.h"

namespace VorlSdk {

namespace {

// Reads a member as text: missing gives empty text; another JSON type gives
// empty text too and marks the reply as odd.
std::string TextMember(const Json& object, const char* name, bool& odd) {
    auto it = object.find(name);
    if (it == object.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    odd = true;
    return "";
}

int32_t NumberMember(const Json& object, const char* name, bool& odd) {
    auto it = object.find(name);
    if (it == object.end()) return 0;
    if (it->is_number()) return it->get<int32_t>();
    odd = true;
    return 0;
}

// A member that should be a list: missing counts as empty.
const Json& ListMember(const Json& object, const char* name, bool& odd) {
    static const Json kEmpty = Json::array();
    auto it = object.find(name);
    if (it == object.end()) return kEmpty;
    if (it->is_array()) return *it;
    odd = true;
    return kEmpty;
}

}  // namespace

CVorlPay* CVorlPay::Instance() {
    static CVorlPay* const pay = new CVorlPay(*CVorlApi::Instance());
    return pay;
}

CVorlPay::CVorlPay(const CVorlApi& api) : api_(api) {}

void CVorlPay::QueryProducts(ResultCallback callback) {
    auto answer = [callback](const HttpResp& resp) {
        if (callback != nullptr) callback(resp.code, resp.msg, resp.data);
    };
    if (CVorlCore::Instance()->IsProductsLoaded()) {
        answer(CatalogueResult());
        return;
    }
    QueryProducts([this, answer] { answer(CatalogueResult()); },
                  [answer](const HttpResp& failed) { answer(failed); });
}

void CVorlPay::QueryProducts(std::function<void()> onLoaded,
                             std::function<void(HttpResp)> onFailure) {
    if (CVorlCore::Instance()->IsProductsLoaded()) {
        LOG(INFO) << "Query Products Already Init";
        if (onLoaded) onLoaded();
        return;
    }
    api_.RequestProducts(
        [this, onLoaded = std::move(onLoaded), onFailure = std::move(onFailure)](HttpResp resp) {
            if (resp.code != 200) {
                if (onFailure) onFailure(resp);
                return;
            }
            StoreCatalogue(resp);
            CVorlCore::Instance()->SetProductsLoaded();
            if (onLoaded) onLoaded();
        });
}

void CVorlPay::StoreCatalogue(const HttpResp& resp) {
    LOG(INFO) << "开始解析商品列表"
              << "\n";
    const Json reply = ParseOrDiscarded(ToUtf8(resp.data));
    bool odd = !reply.is_object();
    std::vector<ProductInfo> entries;
    if (reply.is_object()) {
        for (const Json& item : ListMember(reply, "productList", odd)) {
            if (!item.is_object()) {
                odd = true;
                continue;
            }
            for (const Json& channel : ListMember(item, "payChannel", odd)) {
                if (!channel.is_object()) {
                    odd = true;
                    continue;
                }
                auto name = channel.find("name");
                if (name == channel.end() || *name != "EPIC") continue;
                ProductInfo info;
                info.channelProductId = TextMember(channel, "channelProductId", odd);
                info.productName = TextMember(item, "productName", odd);
                info.productId = TextMember(item, "productId", odd);
                info.productDesc = TextMember(item, "productDesc", odd);
                info.productCurrencyCode = TextMember(item, "productCurrencyCode", odd);
                info.gameCurrencyAmount = NumberMember(item, "gameCurrencyAmount", odd);
                entries.push_back(std::move(info));
            }
        }
    }
    if (odd) {
        LOG(WARNING) << "Products reply is not shaped as expected; odd entries were skipped or "
                        "read with default values";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // In list order, so a later listing of a product replaces an earlier one.
    for (ProductInfo& info : entries)
        catalogue_[info.productId] = std::move(info);
}

std::optional<ProductInfo> CVorlPay::FindProduct(const std::string& productId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = catalogue_.find(productId);
    if (it == catalogue_.end()) return std::nullopt;
    return it->second;
}

HttpResp CVorlPay::CatalogueResult() const {
    Json data = {{"code", 200}, {"msg", "Success"}};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, info] : catalogue_) {
            data["productList"].push_back({{"productId", info.productId},
                                           {"productName", info.productName},
                                           {"productDesc", info.productDesc},
                                           {"gameCurrencyAmount", info.gameCurrencyAmount}});
        }
    }
    HttpResp result;
    result.code = 200;
    result.msg = L"Success";
    result.data = Utf8ToWide(DumpCompact(data));
    return result;
}

}  // namespace VorlSdk
