/*
 * Keeps the built-in sprites in one process-wide list and answers path lookups by scanning it from
 * the front, so results follow the order of adding. Paths lose their outer slashes both when
 * stored and when asked for, which lets lookups compare plain text.
 */
#include "engine/sprite/Resources.h"

#include <utility>

namespace keel::engine {

namespace {

struct Entry {
    std::string path;
    std::shared_ptr<Sprite> sprite;
};

std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

std::string_view Trimmed(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return path;
}

// The character after the prefix decides: with folder "fx", "fx/boom" has '/' at index 2 and
// matches, while "fxold" has 'o' there and does not.
bool Covers(std::string_view folder, std::string_view path) {
    if (folder.empty()) return true;
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace

void Resources::AddSprite(std::string path, std::shared_ptr<Sprite> sprite) {
    // Null sprites stop here, so a null from LoadSprite means that nothing has that path.
    if (!sprite) return;
    Entries().push_back({std::string(Trimmed(path)), std::move(sprite)});
}

std::vector<std::shared_ptr<Sprite>> Resources::LoadAllSprites(std::string_view path) {
    const std::string_view folder = Trimmed(path);
    std::vector<std::shared_ptr<Sprite>> found;
    for (const Entry& entry : Entries()) {
        if (Covers(folder, entry.path)) found.push_back(entry.sprite);
    }
    return found;
}

std::shared_ptr<Sprite> Resources::LoadSprite(std::string_view path) {
    const std::string_view exact = Trimmed(path);
    for (const Entry& entry : Entries()) {
        if (entry.path == exact) return entry.sprite;
    }
    return nullptr;
}

void Resources::Clear() {
    Entries().clear();
}

}  // namespace keel::engine
