// The C allocator of the WebAssembly build, in place of the C library's own,
// which is several times the size of everything here. The library allocates
// in few and large pieces (a song's patterns and samples at load, the ring at
// a start) and never on the render path, so a first-fit list of free blocks
// in address order, merged with their neighbours when freed, serves it well.
// One thread: nothing here is locked.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Every block starts with a header of this size and is a multiple of it, so
// every payload is aligned as malloc's must be on wasm32 (alignof(max_align_t)).
constexpr size_t blockAlignBytes = 16;
constexpr size_t wasmPageBytes = 65536;

struct Block {
    size_t size;  // bytes, header included
    Block* next;  // the next free block above this one; unused while allocated
};
static_assert(sizeof(Block) <= blockAlignBytes);

Block* freeList = nullptr;  // free blocks in address order
uintptr_t heapTop = 0;      // the first byte never handed out; 0 before the first allocation

extern "C" unsigned char __heap_base;  // where the linker ends the stack and static data

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

void* payloadOf(Block* block) { return reinterpret_cast<unsigned char*>(block) + blockAlignBytes; }
Block* blockOf(void* payload) {
    return reinterpret_cast<Block*>(static_cast<unsigned char*>(payload) - blockAlignBytes);
}

// Takes size bytes at the top of the heap, growing the memory as needed.
Block* takeFromTop(size_t size) {
    if (heapTop == 0) heapTop = roundUp(reinterpret_cast<uintptr_t>(&__heap_base), blockAlignBytes);
    const size_t memoryBytes = __builtin_wasm_memory_size(0) * wasmPageBytes;
    if (size > SIZE_MAX - heapTop) return nullptr;
    const uintptr_t end = heapTop + size;
    if (end > memoryBytes) {
        const size_t pages = (end - memoryBytes + wasmPageBytes - 1) / wasmPageBytes;
        if (__builtin_wasm_memory_grow(0, pages) == SIZE_MAX) return nullptr;
    }
    auto* block = reinterpret_cast<Block*>(heapTop);
    block->size = size;
    heapTop = end;
    return block;
}

}  // namespace

extern "C" {

void* malloc(size_t bytes) {
    if (bytes > SIZE_MAX / 2) return nullptr;
    const size_t size = roundUp(bytes, blockAlignBytes) + blockAlignBytes;
    for (Block** link = &freeList; *link; link = &(*link)->next) {
        Block* block = *link;
        if (block->size < size) continue;
        if (block->size - size >= 2 * blockAlignBytes) {
            // The part above stays free, in this block's place in the list.
            auto* rest = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(block) + size);
            rest->size = block->size - size;
            rest->next = block->next;
            block->size = size;
            *link = rest;
        } else {
            *link = block->next;
        }
        return payloadOf(block);
    }
    Block* block = takeFromTop(size);
    return block ? payloadOf(block) : nullptr;
}

void free(void* payload) {
    if (!payload) return;
    Block* block = blockOf(payload);
    Block* before = nullptr;
    Block* after = freeList;
    while (after && after < block) {
        before = after;
        after = after->next;
    }
    block->next = after;
    if (after && reinterpret_cast<unsigned char*>(block) + block->size == reinterpret_cast<unsigned char*>(after)) {
        block->size += after->size;
        block->next = after->next;
    }
    if (before && reinterpret_cast<unsigned char*>(before) + before->size == reinterpret_cast<unsigned char*>(block)) {
        before->size += block->size;
        before->next = block->next;
    } else if (before) {
        before->next = block;
    } else {
        freeList = block;
    }
}

void* calloc(size_t count, size_t bytes) {
    if (bytes != 0 && count > SIZE_MAX / bytes) return nullptr;
    void* payload = malloc(count * bytes);
    if (payload) std::memset(payload, 0, count * bytes);
    return payload;
}

void* realloc(void* payload, size_t bytes) {
    if (!payload) return malloc(bytes);
    const size_t held = blockOf(payload)->size - blockAlignBytes;
    if (bytes <= held) return payload;
    void* moved = malloc(bytes);
    if (!moved) return nullptr;
    std::memcpy(moved, payload, held);
    free(payload);
    return moved;
}

}  // extern "C"
