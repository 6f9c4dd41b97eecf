// Word automation on Windows: Word's object model through COM's IDispatch,
// with the Windows SDK and the standard library only.
//
// Each connection initialises COM on the calling thread (the UI thread) for as
// long as one of its objects lives, and every object releases its interface
// when it is destroyed, so nothing of Word outlives a paste. Every failed call
// becomes a WordError naming the member and giving Word's own description.

#include "output/word_automation.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tolvaris {

namespace {

// Drives Word by late binding: the Com wrappers turn calls into member names and VARIANT
// arguments, and the Dispatch they hold looks up the name and invokes it. Objects that come back
// are wrapped in a new Dispatch sharing the same Apartment, so a range or font keeps COM running
// even after its application object is gone. A connection starts in _get_word_app, which sets up
// the apartment first and then tries three ways to reach Word until one answers. The assertion
// backs the casts between wchar_t and char16_t text below.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// Word's registered type library and its Application class.
constexpr GUID kWordTypeLibrary = {
    0x00020905, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kWordApplicationClass = {
    0x000209FF, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Both attaching to a running Word and creating one look this name up in the registry. If it is
// not registered both give null, which leaves the type library as the last way.
constexpr wchar_t kWordProgId[] = L"Word.Application";

constexpr long kUnderlineSingle = 1; // WdUnderline
constexpr long kUnderlineNone = 0;

// Converts in two passes: the first call has no output buffer and returns the byte count, the
// second fills a string of that size. The length is explicit, so the input needs no terminator and
// the result counts none. Null, empty or unconvertible text gives an empty string, which lets the
// error paths pass on whatever they got.
std::string utf8_of(const wchar_t* text, int length) {
    if (text == nullptr || length <= 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// The length comes from the BSTR's own prefix, so embedded null characters are kept. SysStringLen
// gives 0 for a null BSTR, which then becomes an empty string.
std::string utf8_of(BSTR text) {
    return utf8_of(text, static_cast<int>(SysStringLen(text)));
}

// Drops trailing blanks, line ends and full stops so that a code or further text can follow:
// "Access is denied.\r\n" becomes "Access is denied". Text made up of such characters alone finds
// no last position and is erased from 0, leaving it empty.
std::string trimmed(std::string text) {
    const auto last = text.find_last_not_of(" \t\r\n.");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

// The system's text for an HRESULT, with its number.
std::string describe_hresult(HRESULT hr) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast of a pointer to a pointer; LocalFree must release it.
    // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are supplied
    // for them. On failure the length is 0 and the text stays empty.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = trimmed(utf8_of(buffer, static_cast<int>(length)));
    if (buffer != nullptr)
        LocalFree(buffer);
    // The code needs 11 bytes: "0x", eight hexadecimal digits and the terminator.
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
    // A known code reads like "Access is denied (0x80070005)", one without system text like "error
    // 0x80070005".
    return text.empty() ? std::string("error ") + code : text + " (" + code + ")";
}

[[noreturn]] void fail(const std::string& member, const std::string& description) {
    throw WordError(member + ": " + description);
}

// Success codes other than S_OK, such as S_FALSE, pass as well, because FAILED tests just the sign
// of the HRESULT.
void check(HRESULT hr, const std::string& member) {
    if (FAILED(hr))
        fail(member, describe_hresult(hr));
}

// Word turns calls away while it is busy (saving, or showing a dialog of its
// own) and asks the caller to retry. This filter retries for a few seconds
// before the call fails with Word's "call was rejected" error.
class RetryingMessageFilter final : public IMessageFilter {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        // A successful query normally adds a reference. Here the count is fixed, so handing out
        // the pointer is enough.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
            *object = static_cast<IMessageFilter*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the apartment that registers it; COM's count is not needed.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Accepts calls coming into this thread, which can arrive while it waits for Word to answer.
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    // COM asks here after the called side has turned a call away. A return of 100 or more means
    // wait that many milliseconds and retry, while 0 to 99 would retry at once, so 100 is the
    // shortest real pause. With "retry later" at 4900 ms elapsed the call is tried again; at 5000
    // ms it is cancelled. An outright rejection is cancelled without any retry.
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed_ms, DWORD reject_type) override {
        constexpr DWORD kGiveUpAfterMs = 5000;
        constexpr DWORD kRetryAfterMs = 100;
        if (reject_type == SERVERCALL_RETRYLATER && elapsed_ms < kGiveUpAfterMs)
            return kRetryAfterMs;
        return static_cast<DWORD>(-1); // cancel: the call fails
    }
    // Window messages that arrive during an outgoing call get COM's default treatment and the wait
    // for the reply goes on. Cancelling here would abandon a call that Word may still carry out.
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
        return PENDINGMSG_WAITDEFPROCESS;
    }
};

// COM on this thread while any object of a connection lives. An apartment the
// thread already has (the toolkit's, in another mode) serves as well. The
// retrying filter is installed for the connection's lifetime.
class Apartment {
public:
    // The filter is registered in the body, after all members are initialised, because COM keeps
    // the address of filter_ from then on. It needs a single-threaded apartment, so a thread
    // already in another mode goes without the retries.
    Apartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
        if (SUCCEEDED(hr_) && SUCCEEDED(CoRegisterMessageFilter(&filter_, &previous_filter_)))
            filter_registered_ = true;
    }
    // COM holds the address of filter_ and the destructor balances one initialisation, so the
    // object must neither be copied nor moved.
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (filter_registered_) {
            // Puts the earlier filter back while COM is still initialised and before filter_ is
            // destroyed. COM hands our own filter back in exchange; its Release does nothing, so
            // the pointer can simply be dropped. The earlier filter's reference, received at
            // registration, is released once COM holds its own.
            IMessageFilter* ours = nullptr;
            CoRegisterMessageFilter(previous_filter_, &ours);
            if (previous_filter_ != nullptr)
                previous_filter_->Release();
        }
        // Each successful CoInitializeEx needs one CoUninitialize, including S_FALSE for a thread
        // that was already initialised in this mode. RPC_E_CHANGED_MODE added nothing, so undoing
        // it would take away the thread owner's initialisation.
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    [[nodiscard]] bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT hr_;
    RetryingMessageFilter filter_;
    IMessageFilter* previous_filter_ = nullptr;
    bool filter_registered_ = false;
};

// Owns a length-prefixed copy of the text for as long as a call borrows it through text_arg.
// Passing the length keeps embedded null characters, and a UTF-16 string needs no conversion.
class Bstr {
public:
    explicit Bstr(const std::u16string& text)
        : value_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                   static_cast<UINT>(text.size()))) {
        // A null result for empty text is tolerated, because a null BSTR counts as an empty string
        // in Automation.
        if (value_ == nullptr && !text.empty())
            throw WordError("Out of memory for a text for Word");
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(value_); }
    [[nodiscard]] BSTR get() const { return value_; }

private:
    BSTR value_;
};

// A VARIANT that owns what it holds.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value_); }
    // Serves both as the place where a call writes its result and as access to it afterwards.
    // Whatever ownership is left in the VARIANT is released by the destructor, so code that takes
    // a pointer out must also clear the VARIANT.
    VARIANT* get() { return &value_; }

private:
    VARIANT value_;
};

// Arguments are borrowed: the caller keeps texts and objects alive for the call.
VARIANT long_arg(long value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    return arg;
}

// Automation's true is VARIANT_TRUE, which is -1 with all bits set, so a C++ true stored directly
// as 1 would be a different value.
VARIANT bool_arg(bool value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BOOL;
    arg.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return arg;
}

VARIANT float_arg(float value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_R4;
    arg.fltVal = value;
    return arg;
}

// The result shares the Bstr's pointer. It must not be passed to VariantClear, which would free
// the text while the Bstr still owns it.
VARIANT text_arg(const Bstr& text) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = text.get();
    return arg;
}

// No reference is added, so the argument must not be cleared and the object must outlive the call.
VARIANT object_arg(IDispatch* object) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = object;
    return arg;
}

// One automation object, released when destroyed.
class Dispatch {
public:
    // Takes over one reference the caller already owns and does not add another. The shared
    // apartment is stored beside it so that COM cannot shut down before the reference is released.
    Dispatch(std::shared_ptr<Apartment> apartment, IDispatch* owned, std::string name)
        : apartment_(std::move(apartment)), object_(owned), name_(std::move(name)) {}
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    // Leaves the source without an object, so its destructor releases nothing. Without the
    // exchange both destructors would release the same single reference.
    Dispatch(Dispatch&& other) noexcept
        : apartment_(std::move(other.apartment_)), object_(std::exchange(other.object_, nullptr)),
          name_(std::move(other.name_)) {}
    Dispatch& operator=(Dispatch&&) = delete;
    // The release runs in the body, before the members go. If this object holds the last share of
    // the apartment, COM is therefore still initialised when Word's interface is released.
    ~Dispatch() {
        if (object_ != nullptr)
            object_->Release();
    }

    [[nodiscard]] IDispatch* get() const { return object_; }

    // A property read or a method call, with its arguments in written order.
    void call(const wchar_t* member, std::initializer_list<VARIANT> args, Variant& result) {
        // Both flags are set because a late-bound caller need not know whether Word implements a
        // member as a method or as a readable property.
        invoke(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, result.get(), false);
    }

    // Assigns by value first. For a plain value the first error goes straight to the caller; for
    // an object the error is dropped and a reference assignment is tried, so the second attempt's
    // error is the one reported.
    void put(const wchar_t* member, VARIANT value) {
        Variant ignored;
        try {
            invoke(member, DISPATCH_PROPERTYPUT, {value}, ignored.get(), true);
        } catch (const WordError&) {
            // An object-valued property may accept only a reference assignment.
            if (value.vt != VT_DISPATCH)
                throw;
            invoke(member, DISPATCH_PROPERTYPUTREF, {value}, ignored.get(), true);
        }
    }

    // The object a member returns; `kind` names it in error texts ("Range").
    [[nodiscard]] Dispatch object(const wchar_t* member, const char* kind,
                                  std::initializer_list<VARIANT> args = {}) {
        Variant result;
        call(member, args, result);
        const std::string name = member_name(member);
        VARIANT* value = result.get();
        IDispatch* object = nullptr;
        if (value->vt == VT_DISPATCH && value->pdispVal != nullptr) {
            // Moves the reference out of the result and marks it empty, so that clearing the
            // result does not release the object just before the new Dispatch takes it over.
            object = std::exchange(value->pdispVal, nullptr);
            value->vt = VT_EMPTY;
        } else if (value->vt == VT_UNKNOWN && value->punkVal != nullptr) {
            // The query adds a reference of its own for the new Dispatch, and the one still held
            // by the result is released when that goes out of scope.
            check(value->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object)),
                  name);
        } else {
            // Reached for a null object pointer as well as for a result of another type.
            fail(name, "Word returned no object");
        }
        return Dispatch(apartment_, object, kind);
    }

    // The result's integer type is up to Word, so it is converted to VT_I4 before lVal is read;
    // reading the union directly would trust whichever type arrived. A value that cannot be
    // converted becomes a WordError.
    [[nodiscard]] long long_value(const wchar_t* member) {
        Variant result;
        call(member, {}, result);
        Variant converted;
        check(VariantChangeType(converted.get(), result.get(), 0, VT_I4), member_name(member));
        return converted.get()->lVal;
    }

    [[nodiscard]] std::u16string text_value(const wchar_t* member) {
        Variant result;
        call(member, {}, result);
        Variant converted;
        check(VariantChangeType(converted.get(), result.get(), 0, VT_BSTR), member_name(member));
        BSTR text = converted.get()->bstrVal;
        // Copies the characters out before the converted VARIANT is cleared and its BSTR freed.
        return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
    }

private:
    // "Document.Range"
    [[nodiscard]] std::string member_name(const wchar_t* member) const {
        // The literal's length is passed explicitly because the conversion takes a counted text.
        return name_ + "." + utf8_of(member, static_cast<int>(wcslen(member)));
    }

    // The one path to Word for reads, method calls and assignments. The name is resolved to its
    // dispatch number on each call, so a misspelt or unsupported member fails at run time under
    // its own name and not at compile time.
    void invoke(const wchar_t* member, WORD flags, std::initializer_list<VARIANT> args,
                VARIANT* result, bool is_put) {
        const std::string name = member_name(member);
        DISPID dispid = DISPID_UNKNOWN;
        // The interface takes non-const names but just reads them, which makes casting away const
        // acceptable here.
        LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
        check(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid), name);

        // IDispatch takes the arguments last to first.
        std::vector<VARIANT> reversed(std::rbegin(args), std::rend(args));
        DISPID put_id = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = reversed.empty() ? nullptr : reversed.data();
        params.cArgs = static_cast<UINT>(reversed.size());
        // Automation requires the new value of an assignment to be the named argument
        // DISPID_PROPERTYPUT, for assignments by reference too. Without it the call is refused.
        if (is_put) {
            params.rgdispidNamedArgs = &put_id;
            params.cNamedArgs = 1;
        }
        EXCEPINFO exception{};
        UINT bad_arg = 0;
        const HRESULT hr = object_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                           result, &exception, &bad_arg);
        // This code means that Word itself raised the error and filled in the exception record.
        // Other failures, such as a wrong argument count, have just their HRESULT to describe
        // them.
        if (hr == DISP_E_EXCEPTION)
            fail(name, describe_exception(exception));
        check(hr, name);
    }

    // A server may postpone filling the record, so the deferred callback has to run before any
    // field is read. The three strings belong to the caller and are freed after the description
    // has been copied.
    static std::string describe_exception(EXCEPINFO& exception) {
        if (exception.pfnDeferredFillIn != nullptr)
            exception.pfnDeferredFillIn(&exception);
        std::string text = trimmed(utf8_of(exception.bstrDescription));
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        if (!text.empty())
            return text;
        // Without a description the specific error number in scode is used, and the general
        // exception code where that is 0.
        return describe_hresult(exception.scode != 0 ? exception.scode : DISP_E_EXCEPTION);
    }

    std::shared_ptr<Apartment> apartment_;
    IDispatch* object_;
    std::string name_; // the object's kind in error texts: "Document", "Range"
};

// Keeps its Dispatch public so that ComRange can pass the underlying object back to Word.
class ComStyle final : public WordStyle {
public:
    explicit ComStyle(Dispatch style) : style(std::move(style)) {}
    Dispatch style;
};

class ComFont final : public WordFont {
public:
    explicit ComFont(Dispatch font) : font_(std::move(font)) {}
    void put_Bold(bool bold) override { font_.put(L"Bold", bool_arg(bold)); }
    void put_Italic(bool italic) override { font_.put(L"Italic", bool_arg(italic)); }
    void put_Underline(bool underline) override {
        // Word's underline is a numbered kind and not a boolean, so the flag is mapped to 1 or 0.
        font_.put(L"Underline", long_arg(underline ? kUnderlineSingle : kUnderlineNone));
    }
    void put_Size(float points) override { font_.put(L"Size", float_arg(points)); }

private:
    Dispatch font_;
};

// Holds no text or position of its own: End asks Word each time, so it reflects an InsertAfter
// made before it.
class ComRange final : public WordRange {
public:
    explicit ComRange(Dispatch range) : range_(std::move(range)) {}
    long End() override { return range_.long_value(L"End"); }
    void InsertAfter(const std::u16string& text) override {
        // The named Bstr keeps the text alive until the call returns, since the argument built
        // from it just borrows the pointer.
        const Bstr value(text);
        Variant ignored;
        range_.call(L"InsertAfter", {text_arg(value)}, ignored);
    }
    void put_Style(const WordStyle& style) override {
        // The style must come from this implementation's Styles(); the reference cast throws
        // std::bad_cast for any other kind. The object is borrowed, so the caller keeps the style
        // alive during the call.
        range_.put(L"Style", object_arg(dynamic_cast<const ComStyle&>(style).style.get()));
    }
    std::unique_ptr<WordFont> Font() override {
        return std::make_unique<ComFont>(range_.object(L"Font", "Font"));
    }
    void put_HighlightColorIndex(int color_index) override {
        range_.put(L"HighlightColorIndex", long_arg(color_index));
    }
    void Select() override {
        Variant ignored;
        range_.call(L"Select", {}, ignored);
    }

private:
    Dispatch range_;
};

class ComDocument final : public WordDocument {
public:
    explicit ComDocument(Dispatch doc) : doc_(std::move(doc)) {}
    std::u16string Name() override { return doc_.text_value(L"Name"); }
    void Activate() override {
        Variant ignored;
        doc_.call(L"Activate", {}, ignored);
    }
    // Both positions go to Word unchecked, so an invalid pair comes back as a WordError for
    // "Document.Range".
    std::unique_ptr<WordRange> Range(long start, long end) override {
        return std::make_unique<ComRange>(
            doc_.object(L"Range", "Range", {long_arg(start), long_arg(end)}));
    }
    std::unique_ptr<WordStyle> Styles(const std::u16string& name) override {
        const Bstr style_name(name);
        // The collection is needed just for the lookup and is released on return. The style found
        // holds its own reference and its own share of the apartment.
        Dispatch styles = doc_.object(L"Styles", "Styles");
        return std::make_unique<ComStyle>(styles.object(L"Item", "Style", {text_arg(style_name)}));
    }

private:
    Dispatch doc_;
};

class ComDocuments final : public WordDocuments {
public:
    explicit ComDocuments(Dispatch documents) : documents_(std::move(documents)) {}
    long Count() override { return documents_.long_value(L"Count"); }
    // The index starts at 1 and is passed on as it is; Word reports one outside the collection as
    // an error.
    std::unique_ptr<WordDocument> Item(long index) override {
        return std::make_unique<ComDocument>(
            documents_.object(L"Item", "Document", {long_arg(index)}));
    }

private:
    Dispatch documents_;
};

class ComSelection final : public WordSelection {
public:
    explicit ComSelection(Dispatch selection) : selection_(std::move(selection)) {}
    std::unique_ptr<WordRange> Range() override {
        return std::make_unique<ComRange>(selection_.object(L"Range", "Range"));
    }

private:
    Dispatch selection_;
};

class ComApplication final : public WordApplication {
public:
    explicit ComApplication(Dispatch app) : app_(std::move(app)) {}
    std::unique_ptr<WordDocuments> Documents() override {
        return std::make_unique<ComDocuments>(app_.object(L"Documents", "Documents"));
    }
    std::unique_ptr<WordDocument> ActiveDocument() override {
        return std::make_unique<ComDocument>(app_.object(L"ActiveDocument", "Document"));
    }
    std::unique_ptr<WordSelection> Selection() override {
        return std::make_unique<ComSelection>(app_.object(L"Selection", "Selection"));
    }

private:
    Dispatch app_;
};

// The three ways to Word, tried in order. Each gives an owned IDispatch or null.

IDispatch* attach_to_running_word() {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(kWordProgId, &clsid)))
        return nullptr;
    IUnknown* running = nullptr;
    if (FAILED(GetActiveObject(clsid, nullptr, &running)) || running == nullptr)
        return nullptr;
    IDispatch* dispatch = nullptr;
    const HRESULT hr = running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    running->Release();
    return SUCCEEDED(hr) ? dispatch : nullptr;
}

// Word is a separate program, so the request is for a local server and not for a library loaded
// into this process.
IDispatch* create_word_by_prog_id() {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(kWordProgId, &clsid)))
        return nullptr;
    IDispatch* dispatch = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&dispatch))))
        return nullptr;
    return dispatch;
}

// Through Word's registered type library: works where the program identifier
// is missing from the registry but the library is registered.
IDispatch* create_word_from_type_library() {
    ITypeLib* library = nullptr;
    if (FAILED(LoadRegTypeLib(kWordTypeLibrary, 8, 0, LOCALE_NEUTRAL, &library)))
        return nullptr;
    ITypeInfo* application = nullptr;
    // The type description keeps what it needs of the library, so the library can be released
    // before the result is looked at.
    HRESULT hr = library->GetTypeInfoOfGuid(kWordApplicationClass, &application);
    library->Release();
    if (FAILED(hr))
        return nullptr;
    IDispatch* dispatch = nullptr;
    hr = application->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    application->Release();
    return SUCCEEDED(hr) ? dispatch : nullptr;
}

class ComWordAutomation final : public WordAutomation {
public:
    [[nodiscard]] bool is_available() const override { return true; }

    [[nodiscard]] std::unique_ptr<WordApplication> _get_word_app() override {
        // Must come before any of the three ways, which all need COM. This local share also
        // outlasts a failed attempt, so one apartment serves the whole loop; after success the
        // returned objects keep it alive.
        auto apartment = std::make_shared<Apartment>();
        if (!apartment->usable())
            return nullptr;
        for (IDispatch* (*way)() :
             {attach_to_running_word, create_word_by_prog_id, create_word_from_type_library}) {
            IDispatch* object = way();
            if (object == nullptr)
                continue;
            // Getting an interface does not prove that Word responds, so the document count is
            // fetched as a test and its value ignored. If that throws, unwinding destroys the
            // wrapper and releases the interface before the next way is tried. With no Word
            // running, for example, attaching gives null and creation by name follows.
            try {
                auto word =
                    std::make_unique<ComApplication>(Dispatch(apartment, object, "Application"));
                // A way works only when Word answers.
                (void)word->Documents()->Count();
                return word;
            } catch (const WordError&) {
                // Try the next way.
            }
        }
        return nullptr;
    }
};

} // namespace

// Returning the factory contacts neither COM nor Word; that waits until a connection is requested.
std::unique_ptr<WordAutomation> make_platform_word_automation() {
    return std::make_unique<ComWordAutomation>();
}

} // namespace tolvaris
