/*
 * Keeps the controller's files as ordinary files of fixed size in one folder. prepare() has to
 * come first: it makes the folder and has ensure() seed what is missing, while read() and write()
 * only open files that exist. Both open and close the file on each call, and neither checks the
 * range against sizeOf(), which is left to the caller.
 */
#include "Station.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {

namespace {

// For "a/b/c" this makes "a", "a/b" and "a/b/c" in turn. Searching from pos + 1 steps over a
// leading slash.
bool makeDirs(const std::string &dir)
{
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported for a plain file of that name, so the result must be checked to be a
    // directory.
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string sysError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, const unsigned char *data, std::size_t size, off_t offset)
{
    // pwrite() may store less than asked, so the loop goes on from where it stopped.
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

} // namespace

std::size_t Station::sizeOf(const std::string &name)
{
    if (name == "config")
        return kConfigSize;
    if (name == "tanks.tbl")
        return kTanksSize;
    return 0;
}

bool Station::prepare(std::string &error)
{
    if (!makeDirs(m_dir)) {
        error = sysError("cannot create " + m_dir);
        return false;
    }
    // The second file is not touched if the first one fails.
    return ensure("config", sampleConfig(), error) && ensure("tanks.tbl", sampleTanks(), error);
}

bool Station::ensure(const std::string &name, const Bytes &seed, std::string &error) const
{
    const std::string p = path(name);
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) {
        // On a different size, truncate() cuts the surplus or pads with zero bytes; the remaining
        // contents survive.
        if (std::size_t(st.st_size) == seed.size())
            return true;
        // Keep what is there; the controller's files have fixed sizes.
        if (truncate(p.c_str(), off_t(seed.size())) != 0) {
            error = sysError("cannot resize " + p);
            return false;
        }
        return true;
    }
    // Seed under a temporary name so that a reader never sees half a file.
    const std::string tmp = p + ".seed";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = sysError("cannot create " + tmp);
        return false;
    }
    bool ok = writeAll(fd, seed.data(), seed.size(), 0);
    // close() runs even after a failed write, and its own failure counts too, since a write error
    // may surface only there.
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), p.c_str()) != 0) {
        error = sysError("cannot write " + p);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Belongs after prepare(), which would pad the file back to its full size.
bool Station::shorten(const std::string &name, std::size_t size, std::string &error) const
{
    if (truncate(path(name).c_str(), off_t(size)) != 0) {
        error = sysError("cannot shorten " + path(name));
        return false;
    }
    return true;
}

bool Station::read(const std::string &name, std::size_t offset, std::size_t count,
                   Bytes &out, std::string &error) const
{
    out.assign(count, 0);
    int fd = open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + name;
        return false;
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, out.data() + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    close(fd);
    // A file shorter than the range asked for yields fewer bytes, still with success.
    out.resize(done);
    return true;
}

bool Station::write(const std::string &name, std::size_t offset, const Bytes &bytes,
                    std::string &error) const
{
    // Without O_CREAT a missing file is an error rather than a new, short file.
    int fd = open(path(name).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + name;
        return false;
    }
    bool ok = writeAll(fd, bytes.data(), bytes.size(), off_t(offset));
    ok = (close(fd) == 0) && ok;
    if (!ok)
        error = "cannot write " + name;
    return ok;
}

} // namespace emu
