// The messages that the host application makes for plug-ins: an id and a list of
// attributes, kept as the bytes they were given.
#include "host.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <cstring>
#include <map>
#include <string>

namespace lz3host {
namespace {

// Holds the reference count and interface lookup for both classes below. An object starts with a
// count of 1, which belongs to whoever made it. It must be made with new, because the last release
// deletes it, and the protected destructor stops outside code from deleting it directly.
template <typename Interface>
class Counted : public Interface
{
public:
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself.
        const uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, Interface::iid.toTUID()))
        {
            // A successful query hands the caller a reference of its own, to be given back with
            // release.
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

protected:
    virtual ~Counted() = default;

private:
    uint32 references = 1;
};

// Every value is stored as plain bytes in one map, with no record of its type. Setting an id again
// replaces the earlier value, whichever setter stored it.
class Attributes final : public Counted<Vst::IAttributeList>
{
public:
    tresult PLUGIN_API setInt(AttrID id, int64 value) override { return set(id, &value, sizeof(value)); }
    tresult PLUGIN_API getInt(AttrID id, int64& value) override { return get(id, &value, sizeof(value)); }
    tresult PLUGIN_API setFloat(AttrID id, double value) override { return set(id, &value, sizeof(value)); }
    tresult PLUGIN_API getFloat(AttrID id, double& value) override { return get(id, &value, sizeof(value)); }

    tresult PLUGIN_API setString(AttrID id, const Vst::TChar* string) override
    {
        if (string == nullptr)
            return kInvalidArgument;
        size_t units = 0;
        while (string[units] != 0)
            ++units;
        // The terminating zero is stored too: "ab" has 2 units and takes 3 * 2 = 6 bytes.
        return set(id, string, (units + 1) * sizeof(Vst::TChar));
    }

    tresult PLUGIN_API getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes) override
    {
        const auto found = values.find(id != nullptr ? id : "");
        // The size is in bytes and must hold the whole value with its zero. A smaller buffer is
        // left untouched, never filled in part.
        if (found == values.end() || string == nullptr || sizeInBytes < found->second.size())
            return kResultFalse;
        std::memcpy(string, found->second.data(), found->second.size());
        return kResultOk;
    }

    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override
    {
        return set(id, data, sizeInBytes);
    }

    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override
    {
        const auto found = values.find(id != nullptr ? id : "");
        if (found == values.end())
            return kResultFalse;
        // The caller gets a pointer into the map's own storage, not a copy. It holds until the
        // same id is set again or the list is destroyed.
        data = found->second.data();
        sizeInBytes = static_cast<uint32>(found->second.size());
        return kResultOk;
    }

private:
    tresult set(AttrID id, const void* data, size_t size)
    {
        // Null data is accepted only with size 0, which stores an empty value that getBinary can
        // still find.
        if (id == nullptr || (data == nullptr && size != 0))
            return kInvalidArgument;
        values[id].assign(static_cast<const char*>(data), size);
        return kResultOk;
    }

    tresult get(AttrID id, void* data, size_t size)
    {
        const auto found = values.find(id != nullptr ? id : "");
        // The stored size must match exactly, so getInt, which wants 8 bytes, refuses a 6-byte
        // string and leaves the caller's value as it was.
        if (found == values.end() || found->second.size() != size)
            return kResultFalse;
        std::memcpy(data, found->second.data(), size);
        return kResultOk;
    }

    std::map<std::string, std::string> values;
};

class Message final : public Counted<Vst::IMessage>
{
public:
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID(FIDString newId) override { id = newId != nullptr ? newId : ""; }
    // No reference is added here: the list belongs to the message, and a caller that keeps it
    // longer must call addRef itself.
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    // Drops the message's one reference; the list lives on only if someone else holds another.
    ~Message() override { attributes->release(); }

    std::string id;
    Attributes* const attributes = new Attributes;
};

} // namespace

Vst::IMessage* makeHostMessage()
{
    return new Message;
}

} // namespace lz3host
