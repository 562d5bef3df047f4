#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace emu {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kConfigSize = 898;
constexpr std::size_t kTableSize = 1600;
constexpr std::size_t kTableCount = 16;
constexpr std::size_t kTanksSize = kTableSize * kTableCount;

Bytes sampleConfig();
Bytes sampleTanks();

// The controller's files in a folder. Every read goes to the disk and every
// write goes through at once, so what a test reads from the folder is what
// the controller holds.
class Station {
public:
    explicit Station(std::string dir) : m_dir(std::move(dir)) {}

    // Creates the folder, seeds missing files, fixes the size of odd ones.
    bool prepare(std::string &error);

    // Cuts a file to its first `size` bytes (a controller whose file is short or missing).
    bool shorten(const std::string &name, std::size_t size, std::string &error) const;

    // The fixed size of a file, or 0 when the controller has no file of that name.
    static std::size_t sizeOf(const std::string &name);

    bool read(const std::string &name, std::size_t offset, std::size_t count,
              Bytes &out, std::string &error) const;
    // The caller has checked that the range lies inside the file's fixed size;
    // a write past the end of a shortened file lengthens it.
    bool write(const std::string &name, std::size_t offset, const Bytes &bytes,
               std::string &error) const;

private:
    std::string path(const std::string &name) const { return m_dir + "/" + name; }
    bool ensure(const std::string &name, const Bytes &seed, std::string &error) const;

    std::string m_dir;
};

} // namespace emu
