// A tile map: a grid of cells laid out in its object's space. Cell (x, y, z) starts at
// origin + (x, y, z) * cellSize, in the object's space, so the map moves, turns and scales with
// its object. Tiles are names per cell; the display draws each with the sprite of its name.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/math/Vector3Int.h"

namespace keel::engine {

class Tilemap : public Component {
public:
    const Vector3& cellSize() const { return cell; }
    void SetCellSize(const Vector3& value) { cell = value; }
    // The local position of cell (0, 0, 0)'s corner.
    const Vector3& origin() const { return corner; }
    void SetOrigin(const Vector3& value) { corner = value; }

    Vector3 CellToLocal(const Vector3Int& cellPosition) const;
    Vector3 CellToWorld(const Vector3Int& cellPosition) const;
    // The centre of a cell: its corner plus half a cell on every axis.
    Vector3 GetCellCenterLocal(const Vector3Int& cellPosition) const;
    Vector3 GetCellCenterWorld(const Vector3Int& cellPosition) const;
    // The cell holding a world point (an axis of size 0 gives cell 0 on it).
    Vector3Int WorldToCell(const Vector3& world) const;

    // The tile named at a cell; empty for none.
    void SetTile(const Vector3Int& cellPosition, std::string tile);
    std::string GetTile(const Vector3Int& cellPosition) const;
    bool HasTile(const Vector3Int& cellPosition) const;
    int tileCount() const { return static_cast<int>(tiles.size()); }
    // Calls `visit(cell, tile)` for every cell that has a tile (what a renderer draws).
    template <class Visit>
    void ForEachTile(Visit&& visit) const {
        for (const auto& [key, tile] : tiles)
            visit(Vector3Int(std::get<0>(key), std::get<1>(key), std::get<2>(key)), tile);
    }

private:
    using Key = std::tuple<int, int, int>;
    Vector3 cell{1, 1, 0};
    Vector3 corner = Vector3::zero;
    std::map<Key, std::string> tiles;
};

}  // namespace keel::engine
