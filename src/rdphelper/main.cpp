// QuellmarkRDP: the application's RDP engine. It reads its connect line from
// standard input, connects through FreeRDP, asks the application about the
// server certificate, and then streams whole-desktop frames as records on
// standard output while it turns input lines into RDP input.

extern "C" {
#include <winpr/winpr.h>
}
#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client/channels.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/settings.h>

#include <openssl/crypto.h>

#include "Certificate.h"
#include "ConnectLine.h"
#include "DrawnSurfaceBits.h"
#include "FailureText.h"
#include "FileDescriptor.h"
#include "InputLine.h"
#include "LineReader.h"
#include "Records.h"
#include "SentPicture.h"
#include "SharedFolder.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qmrdp;

namespace {

constexpr const char *kSharedFolderInvalid = "专用传输文件夹无效，未启用文件共享。";
constexpr DWORD kMaxHandles = 64;
// Input lines wake the loop as server data does, so the wait needs no
// short timeout: a still session costs no wake-ups of its own.
constexpr DWORD kWaitMilliseconds = 250;
constexpr int kMaxLinesPerRound = 64;
constexpr std::uint32_t kDesktopWidth = 1280;
constexpr std::uint32_t kDesktopHeight = 800;
constexpr std::uint32_t kColorDepth = 32;
constexpr std::uint32_t kConnectTimeoutMs = 12000;
constexpr std::uint16_t kKeyReleaseFlag = 0x8000;
constexpr DWORD kStaticEntryFlags = FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX;

// The settings the helper sets, by the numbers the engine protocol fixes.
static_assert(FreeRDP_ServerPort == 19 && FreeRDP_ServerHostname == 20 && FreeRDP_Username == 21
              && FreeRDP_Password == 22 && FreeRDP_Domain == 23);
static_assert(FreeRDP_ExternalCertificateManagement == 1415 && FreeRDP_RdpSecurity == 1090
              && FreeRDP_TlsSecurity == 1088 && FreeRDP_NlaSecurity == 1089 && FreeRDP_IgnoreCertificate == 1408
              && FreeRDP_SupportGraphicsPipeline == 142 && FreeRDP_NSCodec == 3712
              && FreeRDP_RedirectClipboard == 4800 && FreeRDP_DeviceRedirection == 4160);
static_assert(FreeRDP_DesktopWidth == 129 && FreeRDP_DesktopHeight == 130 && FreeRDP_ColorDepth == 131
              && FreeRDP_TcpConnectTimeout == 5197);
static_assert(PIXEL_FORMAT_BGRX32 == 0x20040888);

// Process-wide state: the helper starts no threads of its own, and FreeRDP
// calls back on the thread that runs main.
std::FILE *out = nullptr;
char line[kLineBufferSize];
SecretText share_path;
bool share_failed = false;
bool trusted = false;
bool dirty = false;
SentPicture sent;
DrawnSurfaceBits drawn;
char accepted[65] = {};

// Every end of the process goes through here, so the line buffer that held
// the password is wiped whichever way the helper leaves.
[[noreturn]] void leave(int status)
{
    OPENSSL_cleanse(line, sizeof line);
    share_path.wipe();
    if (out)
        std::fflush(out);
    _exit(status);
}

bool ascii_equal_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

int check_certificate(freerdp *instance, const BYTE *data, size_t length, const char *hostname, UINT16 port)
{
    if (!data || length > kMaxCertificateData || !hostname)
        return 0;
    rdpSettings *settings = instance->context->settings;
    const char *expected = freerdp_settings_get_string(settings, FreeRDP_ServerHostname);
    if (!expected || !ascii_equal_ignoring_case(hostname, expected)
        || port != freerdp_settings_get_uint32(settings, FreeRDP_ServerPort))
        return 0;
    const std::optional<std::string> digits = pem_fingerprint(data, length);
    if (!digits)
        return 0;
    if (trusted)
        return *digits == accepted ? 2 : 0;
    if (!record(out, 'C', *digits))
        return 0;
    const ssize_t got = read_line(STDIN_FILENO, line, sizeof line);
    if (got != 4 || std::memcmp(line, "T 1\n", 4) != 0)
        return 0;
    std::memcpy(accepted, digits->c_str(), digits->size() + 1);
    trusted = true;
    return 2;
}

int verify(freerdp *instance, const BYTE *data, size_t length, const char *hostname, UINT16 port, DWORD)
{
    return check_certificate(instance, data, length, hostname, port);
}

// The primary surface's window: every drawing operation adds to its
// invalid area, FreeRDP's own BeginPaint empties it.
HGDI_WND primary_window(const rdpContext *context)
{
    const rdpGdi *gdi = context->gdi;
    return gdi && gdi->primary && gdi->primary->hdc ? gdi->primary->hdc->hwnd : nullptr;
}

// Moves what was drawn since the last look into the next frame's damage;
// true when something was.
bool take_damage(const rdpContext *context)
{
    const HGDI_WND window = primary_window(context);
    if (!window || !window->invalid) {
        sent.damage_all();
        dirty = true;
        return true;
    }
    if (window->invalid->null)
        return false;
    sent.damage(window->invalid->x, window->invalid->y, window->invalid->w, window->invalid->h);
    window->invalid->null = TRUE;
    window->ninvalid = 0;
    dirty = true;
    return true;
}

// Drawing other than a surface-bits command may have covered what one drew.
void note_damage(const rdpContext *context)
{
    if (take_damage(context))
        drawn.forget();
}

pBeginPaint gdi_begin_paint = nullptr;
pSurfaceBits gdi_surface_bits = nullptr;

// Drawing done outside a paint would be forgotten when the next one starts.
BOOL begin_paint(rdpContext *context)
{
    note_damage(context);
    return gdi_begin_paint ? gdi_begin_paint(context) : TRUE;
}

// A paint that drew nothing leaves the invalid area empty: no frame for it.
BOOL paint(rdpContext *context)
{
    note_damage(context);
    return TRUE;
}

// A command that repeats what the surface already shows is not decoded
// again: it would draw the same pixels and make no frame.
BOOL surface_bits(rdpContext *context, const SURFACE_BITS_COMMAND *command)
{
    if (!command || !gdi_surface_bits)
        return FALSE;
    note_damage(context);
    const SurfaceBits bits{command->bmp.codecID,
                           command->bmp.bpp,
                           command->destLeft,
                           command->destTop,
                           command->bmp.width,
                           command->bmp.height,
                           {command->bmp.bitmapData, command->bmp.bitmapData ? command->bmp.bitmapDataLength : 0}};
    if (drawn.holds(bits))
        return TRUE;
    if (!gdi_surface_bits(context, command)) {
        drawn.forget();
        return FALSE;
    }
    take_damage(context);
    drawn.add(bits);
    return TRUE;
}

BOOL resize(rdpContext *context)
{
    drawn.forget();
    const std::uint32_t width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    const std::uint32_t height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    sent.damage_all();
    dirty = true;
    if (width < 1 || width > kMaxFrameSide || height < 1 || height > kMaxFrameSide)
        return FALSE;
    return gdi_resize(context->gdi, width, height);
}

BOOL ready(freerdp *instance)
{
    if (!trusted)
        return FALSE;
    if (!gdi_init(instance, PIXEL_FORMAT_BGRX32))
        return FALSE;
    rdpUpdate *update = instance->context->update;
    gdi_begin_paint = update->BeginPaint;
    update->BeginPaint = begin_paint;
    gdi_surface_bits = update->SurfaceBits;
    update->SurfaceBits = surface_bits;
    drawn.forget();
    update->EndPaint = paint;
    update->DesktopResize = resize;
    sent.damage_all();
    dirty = true;
    return TRUE;
}

BOOL load_drive(freerdp *instance)
{
    const PVIRTUALCHANNELENTRY entry =
        freerdp_channels_load_static_addin_entry("rdpdr", nullptr, nullptr, kStaticEntryFlags);
    if (!entry)
        return FALSE;
    rdpContext *context = instance->context;
    return freerdp_channels_client_load_ex(context->channels, context->settings,
                                           reinterpret_cast<PVIRTUALCHANNELENTRYEX>(reinterpret_cast<void (*)()>(entry)), context->settings)
        == 0;
}

bool configure_drive(freerdp *instance)
{
    if (!share_path_valid(share_path.c_str()))
        return false;
    rdpSettings *settings = instance->context->settings;
    const char *arguments[] = {kDriveName, share_path.c_str()};
    RDPDR_DEVICE *device = freerdp_device_new(RDPDR_DTYP_FILESYSTEM, 2, arguments);
    if (!device)
        return false;
    if (!freerdp_device_collection_add(settings, device)) {
        freerdp_device_free(device);
        return false;
    }
    instance->LoadChannels = load_drive;
    if (!freerdp_settings_set_bool(settings, FreeRDP_DeviceRedirection, TRUE))
        return false;
    return freerdp_register_addin_provider(freerdp_channels_load_static_addin_entry, 0) == 0;
}

// Writes the desktop when the damage since the last frame changed it.
bool frame(rdpGdi *gdi)
{
    if (!gdi || gdi->width < 1 || gdi->height < 1)
        return false;
    if (!sent.changed(gdi->primary_buffer, static_cast<std::uint32_t>(gdi->width),
                      static_cast<std::uint32_t>(gdi->height), gdi->stride))
        return true;
    return frame_record(out, gdi->primary_buffer, static_cast<std::uint32_t>(gdi->width),
                        static_cast<std::uint32_t>(gdi->height), gdi->stride);
}

// Asks the server to stop drawing while the desktop is not shown, and to
// draw all of it again when it is; a server without the feature ignores it.
bool show_output(rdpContext *context, bool shown)
{
    rdpUpdate *update = context->update;
    const rdpGdi *gdi = context->gdi;
    if (!update || !update->SuppressOutput || !gdi)
        return true;
    const RECTANGLE_16 area{0, 0, static_cast<UINT16>(gdi->width), static_cast<UINT16>(gdi->height)};
    return update->SuppressOutput(context, shown ? 1 : 0, shown ? &area : nullptr);
}

bool handle(rdpInput *input)
{
    const ssize_t got = read_line(STDIN_FILENO, line, sizeof line);
    if (got <= 0)
        return false;
    const std::optional<InputLine> parsed = parse_input_line({line, static_cast<std::size_t>(got)});
    if (!parsed)
        return false;
    switch (parsed->kind) {
    case InputLine::Kind::Key:
        return freerdp_input_send_keyboard_event_ex(input, parsed->second == 1, FALSE, parsed->first);
    case InputLine::Kind::Unicode:
        return freerdp_input_send_unicode_keyboard_event(input, parsed->second == 1 ? 0 : kKeyReleaseFlag,
                                                         static_cast<UINT16>(parsed->first));
    case InputLine::Kind::Mouse:
        return freerdp_input_send_mouse_event(input, static_cast<UINT16>(parsed->first),
                                              static_cast<UINT16>(parsed->second),
                                              static_cast<UINT16>(parsed->third));
    case InputLine::Kind::View:
        return show_output(input->context, parsed->first == 1);
    }
    return false;
}

bool input_waiting()
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void run_session(rdpContext *context)
{
    HANDLE input = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, STDIN_FILENO, WINPR_FD_READ);
    if (!input)
        return;
    HANDLE handles[kMaxHandles];
    while (!freerdp_shall_disconnect_context(context)) {
        const DWORD count = freerdp_get_event_handles(context, handles, kMaxHandles - 1);
        if (count == 0)
            break;
        handles[count] = input;
        if (WaitForMultipleObjects(count + 1, handles, FALSE, kWaitMilliseconds) == WAIT_FAILED)
            break;
        if (!freerdp_check_event_handles(context))
            break;
        bool ended = false;
        for (int i = 0; i < kMaxLinesPerRound && input_waiting(); ++i) {
            if (!handle(context->input)) {
                ended = true;
                break;
            }
        }
        if (ended)
            break;
        if (dirty) {
            dirty = false;
            if (!frame(context->gdi))
                break;
        }
    }
    CloseHandle(input);
}

bool apply_settings(rdpSettings *settings, ConnectLine &connect)
{
    const UserName user = split_user(connect.user.view());
    if (!freerdp_settings_set_string(settings, FreeRDP_ServerHostname, connect.host.c_str())
        || !freerdp_settings_set_uint32(settings, FreeRDP_ServerPort, static_cast<UINT32>(connect.port))
        || !freerdp_settings_set_string(settings, FreeRDP_Username, user.name.c_str())
        || !freerdp_settings_set_string(settings, FreeRDP_Password, connect.password.c_str()))
        return false;
    if (user.domain.present() && !freerdp_settings_set_string(settings, FreeRDP_Domain, user.domain.c_str()))
        return false;
    const std::pair<FreeRDP_Settings_Keys_Bool, bool> flags[] = {
        {FreeRDP_ExternalCertificateManagement, true},
        {FreeRDP_RdpSecurity, false},
        {FreeRDP_TlsSecurity, true},
        {FreeRDP_NlaSecurity, true},
        {FreeRDP_IgnoreCertificate, false},
        {FreeRDP_SupportGraphicsPipeline, false},
        {FreeRDP_NSCodec, true},
        {FreeRDP_RedirectClipboard, false},
        {FreeRDP_DeviceRedirection, false},
    };
    for (const auto &[key, value] : flags) {
        if (!freerdp_settings_set_bool(settings, key, value ? TRUE : FALSE))
            return false;
    }
    const std::pair<FreeRDP_Settings_Keys_UInt32, std::uint32_t> numbers[] = {
        {FreeRDP_DesktopWidth, kDesktopWidth},
        {FreeRDP_DesktopHeight, kDesktopHeight},
        {FreeRDP_ColorDepth, kColorDepth},
        {FreeRDP_TcpConnectTimeout, kConnectTimeoutMs},
    };
    for (const auto &[key, value] : numbers) {
        if (!freerdp_settings_set_uint32(settings, key, value))
            return false;
    }
    return true;
}

void write_failure(rdpContext *context)
{
    if (share_failed) {
        record(out, 'E', kSharedDriveFailure);
        return;
    }
    const char *name = freerdp_get_last_error_name(freerdp_get_last_error(context));
    record(out, 'E', failure_text(name ? name : ""));
}

} // namespace

int main()
{
    // The connect line carries a password: no core file and no debugger
    // reading of this process from here on.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // A gone application must turn a write into a failure, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    const int record_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (record_fd < 0)
        leave(1);
    out = fdopen(record_fd, "wb");
    if (!out)
        leave(1);
    {
        const FileDescriptor null_fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!null_fd || dup2(null_fd.get(), STDOUT_FILENO) < 0)
            leave(1);
    }
    // Lines are read straight from the descriptor; no stream may read ahead.
    setvbuf(stdin, nullptr, _IONBF, 0);

    const ssize_t got = read_line(STDIN_FILENO, line, sizeof line);
    if (got <= 0)
        leave(1);
    std::expected<ConnectLine, ConnectLineError> connect = parse_connect_line({line, static_cast<std::size_t>(got)});
    if (!connect) {
        if (connect.error() == ConnectLineError::SharedFolder)
            record(out, 'E', kSharedFolderInvalid);
        leave(1);
    }
    OPENSSL_cleanse(line, sizeof line);
    share_path = std::move(connect->share_path);

    freerdp *instance = freerdp_new();
    if (!instance) {
        connect->password.wipe();
        leave(1);
    }
    if (!freerdp_context_new(instance)) {
        connect->password.wipe();
        freerdp_free(instance);
        leave(1);
    }
    rdpContext *context = instance->context;
    const bool configured = apply_settings(context->settings, *connect);
    connect->password.wipe();
    connect->host.wipe();
    connect->user.wipe();

    instance->VerifyX509Certificate = verify;
    instance->PostConnect = ready;

    bool connected = false;
    if (configured && share_path.present()) {
        // Confined while this is still the only thread: FreeRDP starts its
        // own, the drive channel's among them, once it connects.
        if (!configure_drive(instance) || !confine_to_folder(share_path.c_str()))
            share_failed = true;
    }
    if (configured && !share_failed && freerdp_connect(instance)) {
        connected = true;
        if (trusted) {
            if (record(out, 'S', {}))
                run_session(context);
        } else {
            write_failure(context);
        }
    } else {
        write_failure(context);
    }
    if (connected)
        freerdp_disconnect(instance);

    if (context->gdi)
        gdi_free(instance);
    freerdp_context_free(instance);
    freerdp_free(instance);
    leave(0);
}
