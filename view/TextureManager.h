// The process-wide registry of OpenGL texture names, and the upload of an RGB or RGBA image from
// memory as a texture with a full mipmap chain. Every operation that touches OpenGL needs the
// view's context current.
#pragma once

#include <cstdint>
#include <memory>

class TextureManager {
public:
    // The single instance, created and initialised on first use.
    static TextureManager* instance();
    // Frees the name table and the instance (the texture objects go with the context).
    static void destroyInstance();
    // Whether an instance exists, without creating one.
    static bool hasInstance();

    // Start state: status text, an empty table of 32 slots.
    void init();
    // Uploads width x height pixels of components bytes each (3 RGB, 4 RGBA) under textureName,
    // or under a new name when it is -1. Returns the name used, or -1 when the dimensions are
    // not powers of two of at least 2 or the component count is not 3 or 4.
    int loadTextureFromMemory(const uint8_t* pixels, int width, int height, int components,
                              int textureName);
    // Registers textureName (a new name from OpenGL when it is -1) in the lowest free slot,
    // deleting the texture object of a name already registered. Returns the name.
    int acquireTextureName(int textureName);
    // Frees the slot holding textureName and deletes its texture object. Returns the slot index,
    // or the number of slots searched when the name is not registered.
    int deleteTexture(int textureName);

    const char* getStatusText() const { return statusText; }
    int32_t getTextureCount() const { return textureCount; }
    int32_t getCapacity() const { return capacity; }
    // Slot contents; -1 marks a free slot.
    int32_t getTextureName(int slot) const { return textureNames[slot]; }

    static constexpr int kStatusTextSize = 80;
    static constexpr int kInitialCapacity = 32;
    static constexpr int kCapacityStep = 8;

private:
    TextureManager() = default;
    ~TextureManager() = default;
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    void setStatusText(const char* text);

    char statusText[kStatusTextSize] = {};
    int32_t textureCount = 0;
    int32_t capacity = 0;
    std::unique_ptr<int32_t[]> textureNames;

    static TextureManager* single;
};
