#include "settings/PluginSettingsFile.h"

#include "io/PluginUntrustedInput.h"
#include "io/PluginXmlEscape.h"

namespace
{
constexpr const char* TEMPORARY_MARK = "_temp";
constexpr int MAX_TEMPORARY_DIGITS = 12;
constexpr juce::int64 INTERRUPTED_SAVE_AGE_MS = 60 * 1000;

// JUCE's writer breaks the line before an attribute once the attributes before it on the
// line are longer than this.
constexpr size_t LINE_WRAP_LENGTH = 60;

void appendEscaped (std::string& out, const juce::String& text)
{
    appendEscapedXml (out, std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), true);
}
} // namespace

PluginSettingsFile::PluginSettingsFile (const juce::File& fileToUse)
    : juce::PropertySet (false), file (fileToUse)
{
}

juce::String PluginSettingsFile::reload()
{
    if (file == juce::File() || ! file.exists())
        return {};

    juce::MemoryBlock bytes;
    if (auto error = PluginUntrustedInput::readFile (file, PluginUntrustedInput::SETTINGS_FILE, bytes); error.isNotEmpty())
        return error;

    // A file cut short as it was made (only created when the power went) holds no settings.
    if (bytes.isEmpty())
        return {};

    juce::StringPairArray values (false);
    if (auto error = PluginUntrustedInput::parseProperties (bytes.getData(), bytes.getSize(), PluginUntrustedInput::SETTINGS_FILE, values);
        error.isNotEmpty())
        return error;

    const juce::ScopedLock held (getLock());
    auto& stored = getAllProperties();

    // Few keys: each is looked up among the others.
    if (stored.size() == 0)
        stored = values;
    else
        for (int i = 0; i < values.size(); ++i)
            stored.set (values.getAllKeys()[i], values.getAllValues()[i]);

    return {};
}

std::string PluginSettingsFile::write (const juce::StringPairArray& values)
{
    size_t size = 64;
    for (int i = 0; i < values.size(); ++i)
        size += 32 + values.getAllKeys()[i].getNumBytesAsUTF8() + values.getAllValues()[i].getNumBytesAsUTF8() * 5 / 4;

    std::string out;
    out.reserve (size);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

    if (values.size() == 0)
    {
        out += "<PROPERTIES/>\r\n";
        return out;
    }

    out += "<PROPERTIES>\r\n";

    for (int i = 0; i < values.size(); ++i)
    {
        out += "  <VALUE";
        const auto lineStart = out.size();
        out += " name=\"";
        appendEscaped (out, values.getAllKeys()[i]);
        out += '"';

        if (out.size() - lineStart > LINE_WRAP_LENGTH)
            out += "\r\n        ";   // under the element's first attribute

        out += " val=\"";
        appendEscaped (out, values.getAllValues()[i]);
        out += "\"/>\r\n";
    }

    out += "</PROPERTIES>\r\n";
    return out;
}

bool PluginSettingsFile::save()
{
    const juce::ScopedLock held (getLock());

    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    const auto text = write (getAllProperties());
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.data(), text.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return false;

    needsWriting = false;
    return true;
}

bool PluginSettingsFile::saveIfNeeded()
{
    const juce::ScopedLock held (getLock());
    return ! needsWriting || save();
}

bool PluginSettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock held (getLock());
    return needsWriting;
}

void PluginSettingsFile::propertyChanged()
{
    const juce::ScopedLock held (getLock());
    needsWriting = true;
}

void PluginSettingsFile::removeInterruptedSaves (const juce::File& file)
{
    if (file == juce::File())
        return;

    const auto stem = file.getFileNameWithoutExtension() + TEMPORARY_MARK;
    const auto extension = file.getFileExtension();
    const auto now = juce::Time::getCurrentTime();

    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.startsWith (stem) || ! name.endsWith (extension))
            continue;

        const auto digits = name.substring (stem.length(), name.length() - extension.length());
        if (digits.isEmpty() || digits.length() > MAX_TEMPORARY_DIGITS || ! digits.containsOnly ("0123456789abcdef"))
            continue;

        if ((now - entry.getModificationTime()).inMilliseconds() >= INTERRUPTED_SAVE_AGE_MS)
            entry.getFile().deleteFile();
    }
}
