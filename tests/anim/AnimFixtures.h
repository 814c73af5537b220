// Small helpers shared by the animation tests: sprites over blank textures, closeness checks.
#pragma once

#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "support/NearExpect.h"
#include "support/SpriteFixtures.h"

namespace keel::animtest {

using test::ExpectNear;
using test::MakeSprite;
using test::MakeSprites;

}  // namespace keel::animtest
