#include "plugin/KRMPresetChunkManager.h"

#include "engine/model/ProgramLayout.h"
#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"
#include "plugin/HostParameterMap.h"
#include "plugin/KRMParameterHandler.h"
#include "presets/XmlTextChecks.h"
#include "presets/KRMImageBytes.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/ZlibStreams.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace VELTRUM
{
namespace
{
using Layout = PatternStoreLayout;

// Bases of the per-drum parameter groups that move with a drum: single ids,
// groups of six (effect and macro values) and groups of twelve (insert effects).
constexpr int kDrumBases[] = { 112, 124, 143, 159, 175, 287, 303, 319, 768, 784, 800,
                               191, 207, 223, 239, 255, 271, 1602, 1618 };
constexpr int kSixBases[] = { 1506, 1010, 1106, 1202, 1298, 1394 };
constexpr int kTwelveBases[] = { 335, 527 };

// Parameters the loaders set after an image.
constexpr int kTriggerClassBase = 2550, kGeneratorBase = 2480, kMuteBase = 7, kSoloBase = 23;
constexpr int kMasterEffectTypeBase = 832, kInsert1TypeBase = 836, kInsert2TypeBase = 852;
constexpr int kControllerPadMode = 2505;
// The word of an Effect block whose high byte is the effect type, and the
// offset of the first effect type in that byte.
constexpr int kEffectTypeWord = 11, kFirstEffectType = 22;
// The motion lane of a drum's first macro, whose stored form gained points.
constexpr int kParam1Lane = 6;

// A drum whose first macro picks among sample or oscillator targets keeps one
// motion point per step on that lane.
constexpr bool isDiscreteTriggerClass (int triggerClass) noexcept { return triggerClass == 1 || triggerClass == 2; }

// A number as the C library reads it, with nothing left over and finite; the
// text's white space at either end aside.
bool parseNumber (std::string_view text, double& value)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of (kSpace);
    if (first == std::string_view::npos)
        return false;
    text = text.substr (first, text.find_last_not_of (kSpace) + 1 - first);
    // strtod wants the number to end with a zero; ours are short.
    char small[64];
    std::string large;
    const char* start = small;
    if (text.size() < sizeof (small))
    {
        std::memcpy (small, text.data(), text.size());
        small[text.size()] = 0;
    }
    else
    {
        large.assign (text);
        start = large.c_str();
    }
    char* end = nullptr;
    value = std::strtod (start, &end);
    return end == start + text.size() && std::isfinite (value);
}

// One element of the parameter list: its "id" and "value" attributes as they
// stand in the text (present or not).
struct ListEntry
{
    std::optional<std::string_view> id, value;
};

// The parameter list in the flat shape the writer makes (a root holding
// childless elements, attributes in plain quotes, white space between), read
// in one pass over the text without building a document. Anything else,
// however legal, is left to the framework's reader (false): this scanner only
// takes texts whose every entry that reader would give the same way.
class FlatListScanner
{
public:
    explicit FlatListScanner (std::string_view text) : mAt (text.data()), mEnd (text.data() + text.size()) {}

    bool scan (std::vector<ListEntry>& entries)
    {
        skipSpace();
        std::string_view rootName;
        bool rootClosed = false;
        if (! openTag (rootName, nullptr, rootClosed))
            return false;
        while (! rootClosed)
        {
            skipSpace();
            if (mEnd - mAt >= 2 && mAt[0] == '<' && mAt[1] == '/')
            {
                if (! closeTag (rootName))
                    return false;
                break;
            }
            std::string_view name;
            bool closed = false;
            auto& entry = entries.emplace_back();
            if (! openTag (name, &entry, closed))
                return false;
            if (! closed)
            {
                skipSpace();
                if (! closeTag (name))
                    return false;
            }
        }
        skipSpace();
        return mAt == mEnd;
    }

private:
    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // The framework's identifier characters, ASCII only.
    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }
    void skipSpace() noexcept
    {
        while (mAt < mEnd && isSpace (*mAt))
            ++mAt;
    }
    bool name (std::string_view& out) noexcept
    {
        const char* start = mAt;
        while (mAt < mEnd && isNameChar (*mAt))
            ++mAt;
        out = std::string_view (start, (size_t) (mAt - start));
        return ! out.empty();
    }
    // One of the predefined entities or a closed character reference.
    bool entity() noexcept
    {
        static constexpr std::string_view kNamed[] = { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" };
        const std::string_view rest (mAt, (size_t) (mEnd - mAt));
        for (auto named : kNamed)
            if (rest.substr (0, named.size()) == named)
            {
                mAt += named.size();
                return true;
            }
        const bool hex = rest.size() > 2 && rest[1] == '#' && rest[2] == 'x';
        size_t i = hex ? 3 : 2;
        if (rest.size() < 2 || rest[1] != '#')
            return false;
        const size_t digits = i;
        while (i < rest.size() && (hex ? std::isxdigit ((unsigned char) rest[i]) : std::isdigit ((unsigned char) rest[i])) != 0)
            ++i;
        if (i == digits || i >= rest.size() || rest[i] != ';')
            return false;
        mAt += i + 1;
        return true;
    }
    // A quoted value; with plain, one without references (the id and value,
    // which are taken as they stand).
    bool quoted (std::string_view& out, bool plain) noexcept
    {
        if (mAt >= mEnd || (*mAt != '"' && *mAt != '\''))
            return false;
        const char quote = *mAt++;
        const char* start = mAt;
        while (mAt < mEnd && *mAt != quote)
        {
            if (*mAt == '<')
                return false;
            if (*mAt == '&')
            {
                if (plain || ! entity())
                    return false;
                continue;
            }
            ++mAt;
        }
        if (mAt >= mEnd)
            return false;
        out = std::string_view (start, (size_t) (mAt - start));
        ++mAt;
        return true;
    }
    // The id and value as the framework's text would hold them: printable
    // ASCII and the white space its trimming removes.
    static bool isPlainNumberText (std::string_view v) noexcept
    {
        for (char c : v)
            if ((c < 0x21 || c > 0x7e) && ! isSpace (c))
                return false;
        return true;
    }
    bool openTag (std::string_view& tag, ListEntry* entry, bool& closed)
    {
        if (mAt >= mEnd || *mAt != '<')
            return false;
        ++mAt;
        if (! name (tag))
            return false;
        for (;;)
        {
            skipSpace();
            if (mEnd - mAt >= 2 && mAt[0] == '/' && mAt[1] == '>')
            {
                mAt += 2;
                closed = true;
                return true;
            }
            if (mAt < mEnd && *mAt == '>')
            {
                ++mAt;
                closed = false;
                return true;
            }
            std::string_view attribute, value;
            if (! name (attribute))
                return false;
            skipSpace();
            if (mAt >= mEnd || *mAt != '=')
                return false;
            ++mAt;
            skipSpace();
            std::optional<std::string_view>* field = nullptr;
            if (entry != nullptr)
                field = attribute == "id" ? &entry->id : attribute == "value" ? &entry->value : nullptr;
            if (! quoted (value, field != nullptr))
                return false;
            if (field != nullptr)
            {
                // A second one, or one the framework's text would change: its reader decides.
                if (field->has_value() || ! isPlainNumberText (value))
                    return false;
                *field = value;
            }
        }
    }
    bool closeTag (std::string_view tag) noexcept
    {
        mAt += 2;
        std::string_view closing;
        if (! name (closing) || closing != tag)
            return false;
        skipSpace();
        if (mAt >= mEnd || *mAt != '>')
            return false;
        ++mAt;
        return true;
    }

    const char* mAt;
    const char* mEnd;
};
} // namespace

//==============================================================================
KRMPresetChunkManager::KRMPresetChunkManager (KRMParameterHandler* handler,
                                              std::unique_ptr<KRMPatternRecallInfoReader> store)
    : mProject (std::move (store)), mParameterHandler (handler)
{
    initProgramNumbers();
}

KRMPresetChunkManager::~KRMPresetChunkManager() = default;

void KRMPresetChunkManager::initProgramNumbers()
{
    for (int i = 0; i < kNumPrograms; ++i)
        mPrograms[(size_t) i].setInstrumentNumber (i + 1);
}

KRMProgramPreset* KRMPresetChunkManager::getProgramPreset (int instrument) noexcept
{
    return instrument >= 1 && instrument <= kNumPrograms ? &mPrograms[(size_t) (instrument - 1)] : nullptr;
}

float* KRMPresetChunkManager::getModuleValues (int instrument, int slot)
{
    if (instrument == 0)
        return mProject.getModuleValues (slot);
    auto* program = getProgramPreset (instrument);
    return program != nullptr ? program->getLayoutValues (slot) : nullptr;
}

int KRMPresetChunkManager::getModuleWord (int instrument, int slot, int word)
{
    if (instrument == 0)
        return mProject.getModuleBlock (slot) != nullptr ? mProject.getModuleWord (slot, word) : -1;
    auto* program = getProgramPreset (instrument);
    if (program == nullptr)
        return -1;
    int length = 0;
    const int16_t* block = program->getModuleBlock (slot, length);
    return block != nullptr && word >= 0 && word < length ? block[word] : -1;
}

void KRMPresetChunkManager::setModuleWord (int instrument, int slot, int word, int value)
{
    if (instrument == 0)
        mProject.setModuleWord (slot, word, value);
    else if (auto* program = getProgramPreset (instrument))
        program->setModuleWord (slot, word, value);
}

juce::String KRMPresetChunkManager::getParameterName (int id) const
{
    return mParameterHandler != nullptr ? mParameterHandler->getParameterName (id) : juce::String();
}

void KRMPresetChunkManager::setValue (int id, float value)
{
    if (mParameterHandler != nullptr)
        mParameterHandler->setParameter (id, value);
}

float KRMPresetChunkManager::getValue (int id) const
{
    return mParameterHandler != nullptr ? mParameterHandler->getParameter (id) : 0.0f;
}

bool KRMPresetChunkManager::refuse (const juce::String& why)
{
    mLastError = why;
    juce::Logger::writeToLog ("Instrument data refused: " + why);
    return false;
}

//==============================================================================
juce::String KRMPresetChunkManager::buildParameterList() const
{
    juce::XmlElement root ("VstParams");
    // Built from the last id to the first, each put in front: appending walks
    // the whole list of children every time.
    for (int id = kNumMainParameters; --id >= 0;)
    {
        auto* e = new juce::XmlElement ("VstParam");
        root.prependChildElement (e);
        e->setAttribute ("id", id);
        e->setAttribute ("name", getParameterName (id));
        // "%.9g" keeps every float exactly; snprintf formats in the C locale,
        // which the plug-in never changes.
        // A value that is not finite (no reader takes it) is written as the
        // parameter's default.
        const float value = getValue (id);
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) (std::isfinite (value) ? value : KRMParameterIds::defaultValue (id)));
        e->setAttribute ("value", juce::String (text));
    }
    auto format = juce::XmlElement::TextFormat().withoutHeader();
    format.lineWrapLength = 60;
    return root.toString (format);
}

void KRMPresetChunkManager::writePresetData (juce::OutputStream& out)
{
    // Hosts ask for the state again and again, and a preset save follows
    // edits of a few patterns: only the pieces of the image that changed since
    // the last time are deflated again.
    zstream::useMemo (out, mDeflateMemo);
    out.writeShort ((short) kChunkVersion);
    mProject.writeImage (out);
    for (auto& program : mPrograms)
        program.writeImage (out);
    const auto list = buildParameterList();
    out.write (list.toRawUTF8(), list.getNumBytesAsUTF8());
    out.writeByte (0);
}

//==============================================================================
bool KRMPresetChunkManager::readVersion (juce::InputStream& in, int& version, juce::String& error)
{
    if (in.getNumBytesRemaining() >= 0 && in.getNumBytesRemaining() < 2)
    {
        error = "the data image is empty";
        return false;
    }
    uint8_t bytes[2] = {};
    if (in.read (bytes, 2) != 2)
    {
        error = "the data image is empty";
        return false;
    }
    version = bytes[0] | (bytes[1] << 8);
    return true;
}

bool KRMPresetChunkManager::parseParameterList (const juce::String& text, DataImage& image, juce::String& error,
                                                ListReader reader)
{
    // The list as the writer makes it is scanned in one pass; any other text
    // goes through the checked framework reader, with the same outcome.
    std::vector<ListEntry> entries;
    entries.reserve ((size_t) kNumMainParameters);
    std::unique_ptr<juce::XmlElement> root;
    std::deque<juce::String> texts;
    // The framework's text is UTF-8 with no zero inside.
    const std::string_view raw (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
    if (reader == ListReader::framework || ! FlatListScanner (raw).scan (entries))
    {
        entries.clear();
        juce::String why;
        root = xmltext::parseOutsideXml (text, why);
        if (root == nullptr)
        {
            error = "the parameter list " + why;
            return false;
        }
        // The framework's texts, trimmed as it trims, held while the entries
        // refer to them.
        const auto view = [&texts] (const juce::String& t) {
            const auto& kept = texts.emplace_back (t.trim());
            return std::string_view (kept.toRawUTF8(), kept.getNumBytesAsUTF8());
        };
        for (auto* e : root->getChildIterator())
        {
            auto& entry = entries.emplace_back();
            if (e->hasAttribute ("id"))
                entry.id = view (e->getStringAttribute ("id"));
            if (e->hasAttribute ("value"))
                entry.value = view (e->getStringAttribute ("value"));
        }
    }
    image.values.clear();
    image.ignoredEntries = 0;
    for (const auto& entry : entries)
    {
        double id = -1.0;
        // A whole number beyond an int is no id either (and no int can hold it).
        if (! entry.id.has_value() || ! parseNumber (*entry.id, id) || id != std::floor (id)
            || std::abs (id) > (double) std::numeric_limits<int>::max() || ! isValidHostParameterIndex ((int) id))
        {
            // Entries of ids that no main parameter has change nothing.
            ++image.ignoredEntries;
            continue;
        }
        double value = 0.0;
        if (! entry.value.has_value() || ! parseNumber (*entry.value, value))
        {
            error = "parameter " + juce::String ((int) id) + " has no numeric value";
            return false;
        }
        // The values are floats: one beyond their range would be an infinity.
        const auto single = (float) value;
        if (! std::isfinite (single))
        {
            error = "parameter " + juce::String ((int) id) + " has a value beyond the range of a float";
            return false;
        }
        image.values.emplace_back ((int) id, KRMParameterIds::mainValueRange ((int) id).clamp (single));
    }
    return true;
}

bool KRMPresetChunkManager::parseDataImage (juce::InputStream& in, DataImage& image, juce::String& error, bool inPlace)
{
    image.clear();
    if (! readVersion (in, image.version, error))
        return false;
    if (image.version == 0)
        return true;

    // In place, only the length is read (with the same checks); the bytes stay.
    auto* memory = inPlace ? dynamic_cast<juce::MemoryInputStream*> (&in) : nullptr;
    int64_t length = 0;
    if (memory != nullptr ? ! image::readImageLength (*memory, 9, KRMProjectPreset::kMaxImageBytes, length, error)
                          : ! image::readLengthPrefixed (in, 9, KRMProjectPreset::kMaxImageBytes, image.project, error))
    {
        error = "project image: " + error;
        return false;
    }
    if (memory != nullptr)
    {
        image.projectBytes = static_cast<const uint8_t*> (memory->getData()) + memory->getPosition();
        image.projectSize = (int) length;
        memory->skipNextBytes (length);
    }
    else
    {
        image.projectBytes = image.project.data();
        image.projectSize = (int) image.project.size();
    }
    if (! mProject.isReadableImage (image.projectBytes, image.projectSize))
    {
        error = mProject.getLastError();
        return false;
    }
    for (int i = 0; i < kNumPrograms; ++i)
    {
        auto& bytes = image.programs[(size_t) i];
        if (! image::readLengthPrefixed (in, 9, KRMProgramPreset::kMaxImageBytes, bytes, error))
        {
            error = "program " + juce::String (i + 1) + ": " + error;
            return false;
        }
        if (! mPrograms[(size_t) i].isLoadableImage (bytes.data(), (int) bytes.size()))
        {
            error = "program " + juce::String (i + 1) + ": " + mPrograms[(size_t) i].getLastError();
            return false;
        }
    }
    juce::String list;
    if (! readBoundedString (in, kMaxParameterListBytes, list))
    {
        error = "the parameter list is cut short, too long or not UTF-8 text";
        return false;
    }
    return parseParameterList (list, image, error);
}

void KRMPresetChunkManager::applyPrograms (const DataImage& image)
{
    // Checked by parseDataImage: these reads take the images as they are.
    for (int i = 0; i < kNumPrograms; ++i)
        mPrograms[(size_t) i].loadCheckedImage (image.programs[(size_t) i].data(), (int) image.programs[(size_t) i].size());
    for (const auto& [id, value] : image.values)
        setValue (id, value);
}

void KRMPresetChunkManager::applyProgramsAndValues (const DataImage& image)
{
    applyPrograms (image);
    applyLoadedParameters (image.version, true);
}

bool KRMPresetChunkManager::applyImage (const DataImage& image)
{
    if (mParameterHandler != nullptr)
        mParameterHandler->resetParameterValues();
    mLastError.clear();
    if (image.version == 0)
        return true;
    // The programs first: which tracks keep one point per step follows from
    // them, and the store's masks are then made while it is read.
    applyPrograms (image);
    if (image.heldStore != nullptr && image.heldOutput != nullptr)
    {
        // The store's pieces straight into the store, each inflated on its
        // thread; the stream's check comes with the last of them.
        int64_t from = 0, to = 0;
        KRMProjectPreset::storedStoreRange (image.projectBytes, (size_t) image.projectSize, from, to);
        const int64_t storeStart = image.projectInOutput + from;
        juce::String why;
        const auto runs = [&] (const KRMPatternRecallInfoReader::StoredRun& run) {
            return image.heldStore->forEachPiece (
                *image.heldOutput, (uint64_t) storeStart, (uint64_t) (image.projectInOutput + to),
                (size_t) PatternStoreLayout::kStepBytes,
                [&] (uint64_t offset, const uint8_t* bytes, size_t count) {
                    run ((int64_t) offset - storeStart, bytes, (int64_t) count);
                },
                why);
        };
        if (mProject.parseImageWithMotionMasks (image.projectBytes, image.projectSize, discreteParam1Tracks(), runs) < 0)
        {
            mLastError = "the pattern data is damaged (" + why + ")";
            return false;
        }
    }
    else
    {
        mProject.parseImageWithMotionMasks (image.projectBytes, image.projectSize, discreteParam1Tracks());
    }
    applyLoadedParameters (image.version, false);
    fillStepValueLanes (image.version, -1, -1, -1);
    return true;
}

void KRMPresetChunkManager::readPresetData (juce::InputStream& in)
{
    // Taken at once: the image may stay in the stream's memory.
    DataImage image;
    juce::String error;
    if (parseDataImage (in, image, error, true))
        applyDataImage (image);
    else
        refuse (error);
}

bool KRMPresetChunkManager::stagePresetData (juce::InputStream& in, juce::String& error)
{
    mHasStaged = false;
    auto* held = std::exchange (mHeldStore, nullptr);
    auto* heldOutput = std::exchange (mHeldOutput, nullptr);
    // Only a stream that promises to keep its bytes lends them until the apply.
    if (! parseDataImage (in, mStaged, error, dynamic_cast<image::KeptMemoryInputStream*> (&in) != nullptr))
        return false;
    if (mStaged.version == 0)
    {
        // An image without data would reset every value: a state never holds one.
        error = "the data image holds no data";
        return false;
    }
    if (held != nullptr && held->holdsAny())
    {
        // The held pieces name offsets in the output the image was read from:
        // only a project image that starts where they took it to is read
        // through them.
        const auto* first = heldOutput->data();
        int64_t from = 0, to = 0;
        if (mStaged.projectBytes != first + kProjectInDataImage || mStaged.projectSize > (int64_t) heldOutput->size()
            || ! KRMProjectPreset::storedStoreRange (mStaged.projectBytes, (size_t) mStaged.projectSize, from, to))
        {
            error = "the data image does not lie where its pattern data was held";
            return false;
        }
        mStaged.heldStore = held;
        mStaged.heldOutput = heldOutput;
        mStaged.projectInOutput = mStaged.projectBytes - first;
    }
    mHasStaged = true;
    return true;
}

void KRMPresetChunkManager::holdStorePieces (zstream::HeldPieces& held, const image::ImageBuffer& output)
{
    // The data section starts with its version word and the project image's
    // length; the project image's store follows its own header.
    held.wanted = [] (const uint8_t* first, size_t produced, uint64_t& from, uint64_t& to) {
        int64_t storeFrom = 0, storeTo = 0;
        if (produced < kProjectInDataImage || (first[0] | (first[1] << 8)) == 0
            || ! KRMProjectPreset::storedStoreRange (first + kProjectInDataImage, produced - kProjectInDataImage,
                                                     storeFrom, storeTo))
            return false;
        from = kProjectInDataImage + (uint64_t) storeFrom;
        to = kProjectInDataImage + (uint64_t) storeTo;
        return true;
    };
    mHeldStore = &held;
    mHeldOutput = &output;
}

void KRMPresetChunkManager::holdNoStorePieces() noexcept
{
    mHeldStore = nullptr;
    mHeldOutput = nullptr;
}

void KRMPresetChunkManager::applyStagedData() { applyStaged(); }

bool KRMPresetChunkManager::applyStaged()
{
    const bool applied = ! mHasStaged || applyImage (mStaged);
    discardStagedData();
    return applied;
}

void KRMPresetChunkManager::discardStagedData()
{
    mHasStaged = false;
    mHeldStore = nullptr;
    mHeldOutput = nullptr;
    mStaged.heldStore = nullptr;
    mStaged.heldOutput = nullptr;
    // A project image copied out of its stream (the start-up kit's file) is
    // 38.5 MB that no later restore needs: a host state lends its own.
    image::ImageBuffer().swap (mStaged.project);
    mStaged.projectBytes = nullptr;
    mStaged.projectSize = 0;
}

void KRMPresetChunkManager::loadDefaults()
{
    if (mParameterHandler != nullptr)
        mParameterHandler->resetParameterValues();
    mProject.loadImage (nullptr);
    for (auto& program : mPrograms)
        program.loadImage (nullptr);
    initProgramNumbers();
    matchValuesToBlocks();
}

void KRMPresetChunkManager::matchValuesToBlocks()
{
    if (mParameterHandler == nullptr)
        return;
    const auto store = [this] (int id, float value) { mParameterHandler->setParameter (id, value); };
    for (int e = 0; e < 4; ++e)
        storeFxSlotValues (mProject.getModuleBlock (kSlotFirstTopEffect + e), fxSlotPlace (0, e), store);
    for (int d = 1; d <= (int) mPrograms.size(); ++d)
        for (int e = 0; e < 2; ++e)
            if (auto* program = getProgramPreset (d); program != nullptr && program->getEffectBlock (e) != nullptr)
                storeFxSlotValues (program->getEffectBlock (e), fxSlotPlace (d, e), store);

    KRMChunkManagerAccess access (*this);
    HostParameterMap map (nullptr);
    map.setChunkManager (&access);
    map.matchValuesToBlocks ([this] (const ParameterTarget& t) {
        if (t.program == 0)
            mProject.setModuleWord (t.moduleSlot, t.parameterIndex, t.value);
        else if (auto* program = getProgramPreset (t.program))
            program->setModuleWord (t.moduleSlot, t.parameterIndex, t.value);
    });
    map.setChunkManager (nullptr);
}

//==============================================================================
bool KRMPresetChunkManager::readImageWithData (juce::InputStream& in, DataImage& image)
{
    juce::String error;
    if (! parseDataImage (in, image, error, true)) // taken at once by the caller
        return refuse (error);
    return image.version != 0;
}

void KRMPresetChunkManager::readKitData (juce::InputStream& in)
{
    DataImage image;
    if (! readImageWithData (in, image))
        return;
    mProject.parseImageKeepingSettings (image.projectBytes, image.projectSize);
    applyProgramsAndValues (image);
}

void KRMPresetChunkManager::readDrumData (juce::InputStream& in, int sourceDrum, int targetDrum)
{
    if (! juce::isPositiveAndBelow (sourceDrum, kNumPrograms) || ! juce::isPositiveAndBelow (targetDrum, kNumPrograms))
        return;
    DataImage image;
    if (! readImageWithData (in, image))
        return;
    const auto& bytes = image.programs[(size_t) sourceDrum];
    mPrograms[(size_t) targetDrum].loadCheckedImage (bytes.data(), (int) bytes.size());
    mPrograms[(size_t) targetDrum].setInstrumentNumber (targetDrum + 1);
    // Ids the list does not name read as 0.
    std::vector<float> table ((size_t) kNumMainParameters, 0.0f);
    for (const auto& [id, value] : image.values)
        table[(size_t) id] = value;
    applyInstrumentParameters (sourceDrum, table, targetDrum);
    applyDrumDerivedParameters (targetDrum, true);
}

void KRMPresetChunkManager::readPatternsData (juce::InputStream& in)
{
    int version = 0;
    juce::String error;
    if (! readVersion (in, version, error))
        return;
    if (mProject.loadPatternsOnly (&in) >= 0)
        fillStepValueLanes (version, -1, -1, -1);
}

void KRMPresetChunkManager::readPatternData (juce::InputStream& in, int sourceBank, int targetBank)
{
    int version = 0;
    juce::String error;
    if (! readVersion (in, version, error))
        return;
    if (mProject.loadBank (&in, sourceBank, targetBank) >= 0)
        fillStepValueLanes (version, targetBank, -1, -1);
}

void KRMPresetChunkManager::readPatternDataInto (juce::InputStream& in, int sourceBank, int targetBank,
                                                 int sourcePattern, int targetPattern)
{
    int version = 0;
    juce::String error;
    if (! readVersion (in, version, error))
        return;
    if (mProject.loadPatternInto (&in, sourceBank, targetBank, sourcePattern, targetPattern) >= 0)
        fillStepValueLanes (version, targetBank, targetPattern, -1);
}

void KRMPresetChunkManager::loadDefaultDrumPatch (int generatorKind, int drum)
{
    if (auto* program = getProgramPreset (drum + 1))
        program->loadDefaultPatch (generatorKind);
}

//==============================================================================
void KRMPresetChunkManager::applyInstrumentParameters (int s, const std::vector<float>& values, int t)
{
    for (int b : kDrumBases)
        setValue (t + b, values[(size_t) (s + b)]);
    for (int b : kSixBases)
        for (int j = 0; j < 6; ++j)
            setValue (6 * t + b + j, values[(size_t) (6 * s + b + j)]);
    for (int b : kTwelveBases)
        for (int j = 0; j < 12; ++j)
            setValue (12 * t + b + j, values[(size_t) (12 * s + b + j)]);
}

int KRMPresetChunkManager::effectTypeIndex (const int16_t* effectBlock) const
{
    if (effectBlock == nullptr)
        return 0;
    return (int) (int16_t) (effectBlock[kEffectTypeWord] >> 8) - kFirstEffectType;
}

uint16_t KRMPresetChunkManager::discreteParam1Tracks()
{
    uint16_t discrete = 0;
    for (int d = 0; d < kNumPrograms; ++d)
        if (isDiscreteTriggerClass (mPrograms[(size_t) d].classifyTriggerTargets (0)))
            discrete = (uint16_t) (discrete | (1u << d));
    return discrete;
}

void KRMPresetChunkManager::applyLoadedParameters (int version, bool refreshMotionMasks)
{
    if (version < 2)
    {
        setValue (1636, 0.0f);
        setValue (1635, 1.0f);
        setValue (1634, 1.0f);
    }
    for (int i = 0; i < 4; ++i)
        setValue (kMasterEffectTypeBase + i, (float) effectTypeIndex (mProject.getModuleBlock (kSlotFirstTopEffect + i)));
    setValue (kControllerPadMode, 0.0f);
    // Every track's motion masks in one pass over the store.
    if (refreshMotionMasks)
        getPatternStore().refreshAllMotionMasks (discreteParam1Tracks());
    for (int d = 0; d < kNumPrograms; ++d)
        applyDrumDerivedParameters (d, false);
}

void KRMPresetChunkManager::applyDrumDerivedParameters (int d, bool refreshMotionMasks)
{
    auto& program = mPrograms[(size_t) d];
    const int triggerClass = program.classifyTriggerTargets (0);
    setValue (kTriggerClassBase + d, (float) triggerClass);
    if (refreshMotionMasks)
        getPatternStore().refreshTrackMotionMasks ((uint8_t) d, isDiscreteTriggerClass (triggerClass));
    setValue (kInsert1TypeBase + d, (float) effectTypeIndex (program.getEffectBlock (0)));
    setValue (kInsert2TypeBase + d, (float) effectTypeIndex (program.getEffectBlock (1)));

    const int version = program.getImageVersion();
    if (version <= 2)
    {
        setValue (287 + d, 0.0f);
        setValue (303 + d, 0.0f);
        setValue (319 + d, 0.0f);
        setValue (768 + d, 143.0f);
        setValue (784 + d, 159.0f);
        setValue (800 + d, 175.0f);
    }
    else if (version == 3)
    {
        for (int b : { 768, 784, 800 })
            setValue (b + d, getValue (b + d) - (float) d);
    }
    else if (version == 4)
    {
        for (auto [a, b] : { std::pair<int, int> { 768, 335 }, { 784, 351 }, { 800, 367 } })
        {
            const float x = getValue (a + d), y = getValue (b + d);
            setValue (a + d, y);
            setValue (b + d, x);
        }
    }
    setValue (kMuteBase + d, 0.0f);
    setValue (kSoloBase + d, 0.0f);
    if (getValue (kGeneratorBase + d) == 0.0f)
        setValue (kGeneratorBase + d, 1.0f);
}

void KRMPresetChunkManager::fillStepValueLanes (int version, int bank, int pattern, int track)
{
    if (version > 2)
        return;
    auto& store = getPatternStore();
    for (int b = 0; b < Layout::kBanks; ++b)
    {
        if (bank >= 0 && b != bank)
            continue;
        for (int p = 0; p < Layout::kPatternsPerBank; ++p)
        {
            if (pattern >= 0 && p != pattern)
                continue;
            for (int t = 0; t < Layout::kTracks; ++t)
            {
                if ((track >= 0 && t != track) || mPrograms[(size_t) t].classifyTriggerTargets (0) == 0)
                    continue;
                // Older images kept one value per step; the current layout has
                // four points per step.
                for (int s = 0; s < Layout::kSteps; ++s)
                {
                    const float v = store.getLanePoint ((uint8_t) b, (uint8_t) p, (uint8_t) t, (uint8_t) s, kParam1Lane, 0);
                    for (uint8_t k = 1; k < Layout::kPointsPerStep; ++k)
                        store.setLanePoint ((uint8_t) b, (uint8_t) p, (uint8_t) t, (uint8_t) s, kParam1Lane, k, v);
                }
            }
        }
    }
}

} // namespace VELTRUM
