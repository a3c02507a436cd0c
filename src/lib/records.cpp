/*
 * Builds JSON values from small to_json overloads, the larger records calling those of their
 * parts, and compact_text turns the finished value into text. Key order follows the order of the
 * initialiser lists, so moving an entry changes the output.
 */
#include "lib/records.h"

namespace tessel_lib {

OrderedJson to_json(const KeyTest& record) {
    return {
        {"code", record.code}, {"button", record.button}, {"note", record.note}, {"up", record.up}};
}

OrderedJson to_json(const KeyTaken& record) {
    return {{"code", record.code}, {"apps", record.apps}, {"taken", record.taken}};
}

OrderedJson to_json(const ScrollTest& record) {
    return {{"pad", record.pad},
            {"handUp", record.handUp},
            {"pageDown", record.pageDown},
            {"other", record.other}};
}

OrderedJson to_json(const SecureInputInfo& record) {
    return {{"mode", record.mode}, {"app", record.app}, {"title", record.title}};
}

OrderedJson to_json(const RunningApp& record) {
    return {{"bundle", record.bundle},
            {"name", record.name},
            {"pid", record.pid},
            {"icon", record.icon}};
}

OrderedJson to_json(const RunningApps& record) {
    // Made an array explicitly: a default-built value is null, so an empty list would otherwise be
    // written as null and not as [].
    OrderedJson apps = OrderedJson::array();
    for (const auto& app : record.apps)
        apps.push_back(to_json(app));
    return {{"front", record.front}, {"apps", std::move(apps)}};
}

OrderedJson to_json(const ShortcutItem& record) {
    return {{"title", record.title}, {"keys", record.keys}, {"on", record.on}};
}

OrderedJson to_json(const ShortcutGroup& record) {
    OrderedJson items = OrderedJson::array();
    for (const auto& item : record.items)
        items.push_back(to_json(item));
    return {{"name", record.name}, {"items", std::move(items)}};
}

OrderedJson to_json(const std::vector<ShortcutGroup>& groups) {
    OrderedJson list = OrderedJson::array();
    for (const auto& group : groups)
        list.push_back(to_json(group));
    return list;
}

OrderedJson to_json(const CheatSheet& record) {
    return {
        {"app", to_json(record.app)}, {"groups", to_json(record.groups)}, {"close", record.close}};
}

OrderedJson to_json(const std::optional<SecureInputInfo>& record) {
    // *record matches the plain overload exactly, so this does not call itself.
    return record ? to_json(*record) : OrderedJson(nullptr);
}

OrderedJson to_json(const std::optional<CheatSheet>& record) {
    return record ? to_json(*record) : OrderedJson(nullptr);
}

std::string compact_text(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace tessel_lib
