// The texture-name registry and the upload of images held in memory as mipmapped textures.
#include "TextureManager.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdint>
#include <cstring>

TextureManager* TextureManager::single = nullptr;

namespace {

// True for 2, 4, 8, ...: the doubling from 1 must meet the value exactly after at least one
// step. Counted in 64 bits so that no int value can overflow the doubling.
bool isPowerOfTwoDimension(int value) {
    int64_t power = 1;
    while (power < value) {
        power *= 2;
    }
    return power > 1 && power == value;
}

}  // namespace

TextureManager* TextureManager::instance() {
    if (single == nullptr) {
        single = new TextureManager();
        single->init();
    }
    return single;
}

void TextureManager::destroyInstance() {
    if (single == nullptr) {
        return;
    }
    // The texture objects are not deleted here: they belong to the view's context, which is
    // destroyed together with the window.
    delete single;
    single = nullptr;
}

bool TextureManager::hasInstance() {
    return single != nullptr;
}

void TextureManager::init() {
    setStatusText("Texture Manager Initialized!");
    textureCount = 0;
    capacity = kInitialCapacity;
    textureNames = std::make_unique<int32_t[]>(capacity);
    for (int slot = 0; slot < capacity; ++slot) {
        textureNames[slot] = -1;
    }
}

int TextureManager::loadTextureFromMemory(const uint8_t* pixels, int width, int height,
                                          int components, int textureName) {
    // Every check comes before a name is generated or registered, so a refused image leaves
    // the table and the OpenGL name space untouched.
    if (!isPowerOfTwoDimension(width) || !isPowerOfTwoDimension(height)) {
        setStatusText("ERROR : Improper Dimension");
        return -1;
    }
    if (components != 3 && components != 4) {
        setStatusText("ERROR : Unsuported Color Depth");
        return -1;
    }

    const int name = acquireTextureName(textureName);
    glBindTexture(GL_TEXTURE_2D, GLuint(name));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gluBuild2DMipmaps(GL_TEXTURE_2D, components, width, height, components == 3 ? GL_RGB : GL_RGBA,
                      GL_UNSIGNED_BYTE, pixels);
    setStatusText("Loaded Some Memory Perfectly!");
    return name;
}

int TextureManager::acquireTextureName(int textureName) {
    int name = textureName;
    if (name == -1) {
        GLuint fresh = 0;
        glGenTextures(1, &fresh);
        name = int(fresh);
    } else {
        for (int slot = 0; slot < capacity; ++slot) {
            if (textureNames[slot] == name) {
                // The caller's next bind then creates a fresh, empty object under the old name.
                deleteTexture(name);
                --textureCount;
                break;
            }
        }
    }

    int freeSlot = -1;
    for (int slot = 0; slot < capacity; ++slot) {
        if (textureNames[slot] == -1) {
            freeSlot = slot;
            break;
        }
    }
    if (freeSlot >= 0) {
        textureNames[freeSlot] = name;
    } else {
        const int grown = capacity + kCapacityStep;
        auto names = std::make_unique<int32_t[]>(grown);
        for (int slot = 0; slot < capacity; ++slot) {
            names[slot] = textureNames[slot];
        }
        names[capacity] = name;
        for (int slot = capacity + 1; slot < grown; ++slot) {
            names[slot] = -1;
        }
        capacity = grown;
        textureNames = std::move(names);
    }
    ++textureCount;
    return name;
}

int TextureManager::deleteTexture(int textureName) {
    // -1 marks a free slot and is never a registered name: matching it would report a free
    // slot as found and hand OpenGL a name it never generated.
    if (textureName == -1) {
        return capacity;
    }
    for (int slot = 0; slot < capacity; ++slot) {
        if (textureNames[slot] == textureName) {
            textureNames[slot] = -1;
            const GLuint name = GLuint(textureName);
            glDeleteTextures(1, &name);
            return slot;
        }
    }
    return capacity;
}

void TextureManager::setStatusText(const char* text) {
    std::strncpy(statusText, text, kStatusTextSize - 1);
    statusText[kStatusTextSize - 1] = '\0';
}
