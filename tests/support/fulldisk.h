#pragma once
// A real full disk for the failure paths of the stores: a small tmpfs mounted on a folder of the
// test's own temporary tree, then filled until the file system has 0 bytes left (writes fail with
// ENOSPC, as on the station's card). It mounts only inside the fence's private mount namespace
// (never in the host's), only below /tmp, and goes away with the object.
#include <QString>

class FullDisk {
public:
    // Mounts a tmpfs of `kilobytes` on `dir` (made when missing). See `error()` when it could not.
    explicit FullDisk(const QString& dir, int kilobytes = 512);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString error() const { return error_; }
    QString dir() const { return dir_; }

    // Fills the file system to 0 bytes free; true when nothing is left.
    bool fill();
    // Gives the room back (the filler goes).
    void release();
    // Bytes still free for an ordinary writer.
    qint64 freeBytes() const;

private:
    QString dir_;
    QString filler_;
    bool mounted_ = false;
    QString error_;
};

// A mount over one file of a test's own tree: only inside the fence's mount namespace, only below
// /tmp; undone by release() or when the object goes.
class FileCover {
public:
    ~FileCover() { release(); }
    FileCover(const FileCover&) = delete;
    FileCover& operator=(const FileCover&) = delete;

    bool made() const { return mounted_; }
    QString error() const { return error_; }
    // The file as it was again.
    void release();

protected:
    // Refused (error() says why) outside the fence, outside /tmp or without a file.
    explicit FileCover(const QString& file);
    // Binds `source` over the file; false, with error() set, when it could not.
    bool bind(const QByteArray& source);

    QString file_;
    bool mounted_ = false;
    QString error_;
};

// A file made read-only for every later opening, root's too: the file bind-mounted on itself,
// read-only. Opening it for writing fails with EROFS, a rename over it with EBUSY, as on a card
// whose file system went read-only. A descriptor opened for writing before stays writable.
class ReadOnlyFile : public FileCover {
public:
    explicit ReadOnlyFile(const QString& file);
};

// A file that cannot be read, as on a card with a bad sector: it opens, and every read fails with
// EIO (this process's own memory at address 0, bind-mounted over it); a rename over it fails with
// EBUSY. Once released, the file is there again as it was.
class UnreadableFile : public FileCover {
public:
    explicit UnreadableFile(const QString& file);
};
