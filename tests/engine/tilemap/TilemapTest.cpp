// The tile map's cell centres.
#include <gtest/gtest.h>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/test/World.h"
#include "engine/tilemap/Tilemap.h"
#include "support/NearExpect.h"

namespace keel::engine {
namespace {

using keel::test::ExpectNear;

class Tilemaps : public ::testing::Test {
protected:
    test::World world;
};

TEST_F(Tilemaps, TileMapCellCentresFollowCellSizeOriginAndTransform) {
    auto* map = SceneObject::Create("map")->AddComponent<Tilemap>();
    ExpectNear(map->GetCellCenterWorld({0, 0, 0}), {0.5f, 0.5f, 0});
    ExpectNear(map->GetCellCenterWorld({-1, 2, 3}), {-0.5f, 2.5f, 0});  // cells are flat in z
    map->SetCellSize({2, 1, 4});
    map->SetOrigin({10, 0, 0});
    // Per axis the centre is origin + (cell + 0.5) * size: 10 + 1.5 * 2 = 13, 1.5 * 1 = 1.5 and
    // 1.5 * 4 = 6. CellToLocal leaves out the half and gives the cell's lower corner.
    ExpectNear(map->GetCellCenterLocal({1, 1, 1}), {13, 1.5f, 6});
    ExpectNear(map->CellToLocal({1, 1, 1}), {12, 1, 4});
    // The map moves, turns and scales with its object.
    map->transform()->SetPosition({0, 0, 5});
    map->transform()->SetEulerAngles({0, 0, 90});
    map->transform()->SetLocalScale({2, 2, 2});
    // Scale, then turn, then move: local (13, 1.5, 6) doubles to (26, 3, 12), a quarter turn about
    // z makes it (-3, 26, 12), and the position adds 5 to z.
    ExpectNear(map->GetCellCenterWorld({1, 1, 1}), {-3, 26, 17});
    ExpectNear(map->CellToWorld({0, 0, 0}), {0, 20, 5});
    EXPECT_EQ(map->WorldToCell(map->GetCellCenterWorld({-3, 7, 2})), (Vector3Int{-3, 7, 2}));

    map->SetTile({1, 2, 0}, "grass");
    EXPECT_EQ(map->GetTile({1, 2, 0}), "grass");
    EXPECT_TRUE(map->HasTile({1, 2, 0}));
    EXPECT_EQ(map->GetTile({2, 1, 0}), "");
    // Setting an empty name removes the tile, so the count falls back to 0; an unset cell reads as
    // an empty name too.
    map->SetTile({1, 2, 0}, "");
    EXPECT_EQ(map->tileCount(), 0);
}

}  // namespace
}  // namespace keel::engine
