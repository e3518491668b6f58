#include "tools/pack/pe_image_pack.h"

// Placeholder until the start-up stub lands.
bool peImagePack(std::span<const uint8_t>, std::vector<uint8_t>* packed, PackedParts*, std::string* problem) {
    packed->clear();
    *problem = "this songbox-pack cannot compress a whole image yet";
    return false;
}
