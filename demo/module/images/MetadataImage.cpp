// A metadata image of the demo: a small shared object named after the module image it stands
// for (its soname is that name), so the launcher has real images to supplement.
extern "C" __attribute__((visibility("default"))) const char* keel_metadata_image_name() {
    return KEEL_IMAGE_NAME;
}
