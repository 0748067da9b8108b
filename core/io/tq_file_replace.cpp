#include "core/io/tq_file_replace.h"

#include <unistd.h>

namespace tq {

FileReplacement::FileReplacement(String target) : m_staged(std::string(target.buf())) {}

FileReplacement::~FileReplacement()
{
    discard();
}

bool FileReplacement::open(File& file, File::Format format)
{
    m_error = String();
    std::string reason;
    if (!m_staged.open(reason)) {
        m_error = String(reason.c_str());
        return false;
    }
    // The file writes to a descriptor of its own on the file made, never to
    // whatever its name leads to by the time it is opened again.
    int const fd = ::dup(m_staged.descriptor());
    if (fd < 0 || !file.openDescriptor(fd, format)) {
        m_error = String("cannot write the file beside it: ") + file.systemReason();
        discard();
        return false;
    }
    return true;
}

bool FileReplacement::commit()
{
    m_error = String();
    std::string reason;
    if (m_staged.commit(reason))
        return true;
    m_error = String(reason.c_str());
    return false;
}

void FileReplacement::discard()
{
    m_staged.discard();
}

} // namespace tq
