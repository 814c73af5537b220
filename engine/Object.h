// The base of everything that lives in a scene (scene objects and components): it carries the
// life flag that weak handles read, so code that outlives its target can test for it.
#pragma once

#include <memory>

namespace keel::engine {

class Object {
public:
    Object() : life(std::make_shared<bool>(true)) {}
    virtual ~Object() { *life = false; }
    Object& operator=(const Object&) = delete;

    // False once destruction has begun.
    bool alive() const { return *life; }
    const std::shared_ptr<bool>& lifeFlag() const { return life; }

protected:
    // A copy is a new object with its own life (Instantiate copies components this way).
    Object(const Object&) : life(std::make_shared<bool>(true)) {}

    // Called when destruction begins, before hooks run, so handles already test as none.
    void MarkDead() { *life = false; }

private:
    std::shared_ptr<bool> life;
};

}  // namespace keel::engine
