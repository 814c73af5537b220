/*
 * Converts between cell indices, local points and world points, and keeps a sparse map of tile
 * names by cell. A cell is scaled and offset into local space and then passed through the object's
 * transform; WorldToCell undoes those steps in reverse order.
 */
#include "engine/tilemap/Tilemap.h"

#include <cmath>

#include "engine/Transform.h"

namespace keel::engine {

Vector3 Tilemap::CellToLocal(const Vector3Int& c) const {
    return corner + Vector3::Scale(Vector3(c), cell);
}

Vector3 Tilemap::CellToWorld(const Vector3Int& c) const {
    return transform()->TransformPoint(CellToLocal(c));
}

Vector3 Tilemap::GetCellCenterLocal(const Vector3Int& c) const {
    return CellToLocal(c) + cell * 0.5f;
}

Vector3 Tilemap::GetCellCenterWorld(const Vector3Int& c) const {
    return transform()->TransformPoint(GetCellCenterLocal(c));
}

Vector3Int Tilemap::WorldToCell(const Vector3& world) const {
    const Vector3 local = transform()->InverseTransformPoint(world) - corner;
    // Flooring, unlike truncation, keeps negative positions in the right cell: with size 1, -0.25
    // falls in cell -1. The zero test avoids a division by zero on a flat axis, such as z by
    // default.
    auto axis = [](float v, float size) { return size != 0 ? Mathf::FloorToInt(v / size) : 0; };
    return {axis(local.x, cell.x), axis(local.y, cell.y), axis(local.z, cell.z)};
}

void Tilemap::SetTile(const Vector3Int& c, std::string tile) {
    // Storing an empty name erases the entry, so HasTile and tileCount can go by presence alone.
    if (tile.empty()) {
        tiles.erase({c.x, c.y, c.z});
    } else {
        tiles[{c.x, c.y, c.z}] = std::move(tile);
    }
}

std::string Tilemap::GetTile(const Vector3Int& c) const {
    auto it = tiles.find({c.x, c.y, c.z});
    return it == tiles.end() ? std::string() : it->second;
}

bool Tilemap::HasTile(const Vector3Int& c) const {
    return tiles.count({c.x, c.y, c.z}) > 0;
}

}  // namespace keel::engine
