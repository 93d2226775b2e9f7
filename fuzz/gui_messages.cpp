// Window messages in any order and with any values (keys, characters including lone surrogates,
// clicks, drags and the wheel anywhere) into a dialog with one control of every kind, with code
// changes to the lists, ranges and texts between them and a draw now and then; the event callback
// sometimes deletes the whole dialog (then with the events of code changes off).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dxut/dxut_gui.h"
#include "support/fuzz_env.h"
#include "platform/win32/winuser.h"

namespace {

CDXUTDialog* g_dialog = nullptr;
bool g_deleteOnEvent = false;

void CALLBACK OnEvent(UINT, int, CDXUTControl*) {
  if (g_deleteOnEvent) {
    delete g_dialog;
    g_dialog = nullptr;
  }
}

void Build() {
  g_dialog = new CDXUTDialog();
  CDXUTDialog* d = g_dialog;
  d->SetCallback(OnEvent);
  d->SetSize(64, 64);
  d->AddStatic(1, u"s", 0, 0, 20, 8);
  d->AddButton(2, u"b", 20, 0, 20, 8, 'B');
  d->AddCheckBox(3, u"c", 40, 0, 20, 8, false, 'C');
  d->AddRadioButton(4, 1, u"r", 0, 8, 20, 8, true, 'R');
  d->AddRadioButton(5, 1, u"q", 20, 8, 20, 8);
  d->AddComboBox(6, 40, 8, 24, 10, 'O');
  d->AddSlider(7, 0, 18, 30, 8, -5, 5, 0);
  d->AddEditBox(8, u"edit", 30, 18, 34, 16);
  d->AddIMEEditBox(9, u"ime", 0, 34, 34, 16);
  d->AddListBox(10, 34, 34, 30, 30, CDXUTListBox::MULTISELECTION);
  for (const char16_t* t : {u"one", u"two", u"three"}) {
    d->GetComboBox(6)->AddItem(t, nullptr);
    d->GetListBox(10)->AddItem(t, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = fuzzenv::Device();
  if (!DXUTFindGlobalDialogResourceManager()) {
    CDXUTDialogResourceManager* m = DXUTGetGlobalDialogResourceManager();
    m->OnCreateDevice(device);
    m->OnResetDevice();
  }
  CDXUTDialog::ClearFocus();
  g_deleteOnEvent = false;
  Build();
  // Either the callback deletes the dialog on a user's event, or every change reaches it.
  g_deleteOnEvent = size > 0 && (data[0] & 1);
  g_dialog->EnableNonUserEvents(!g_deleteOnEvent);
  static const UINT kMessages[] = {WM_KEYDOWN,    WM_KEYUP,      WM_CHAR,          WM_MOUSEMOVE,  WM_LBUTTONDOWN,
                                   WM_LBUTTONUP,  WM_MOUSEWHEEL, WM_LBUTTONDBLCLK, WM_ACTIVATEAPP, WM_RBUTTONDOWN,
                                   WM_SYSKEYDOWN, WM_CAPTURECHANGED};
  for (size_t i = 1; i + 6 <= size && g_dialog; i += 6) {
    const uint8_t* p = data + i;
    int16_t a, b;
    std::memcpy(&a, p + 2, 2);
    std::memcpy(&b, p + 4, 2);
    const uint8_t op = p[0];
    if (op < 200) {
      const UINT msg = kMessages[op % (sizeof kMessages / sizeof kMessages[0])];
      const WPARAM w = msg == WM_MOUSEWHEEL ? WPARAM(DWORD(uint16_t(a)) << 16) : WPARAM(uint16_t(a) ^ p[1]);
      g_dialog->MsgProc(nullptr, msg, w, MAKELPARAM(b & 0x7F, p[1] & 0x7F));
    } else if (op < 230) {
      // Changes made by code.
      switch (op % 10) {
        case 0: g_dialog->GetComboBox(6)->RemoveItem(UINT(uint16_t(a) % 5)); break;
        case 1: g_dialog->GetComboBox(6)->AddItem(u"x", nullptr); break;
        case 2: g_dialog->GetListBox(10)->RemoveItem(a % 5); break;
        case 3: g_dialog->GetListBox(10)->InsertItem(a % 5, u"y", nullptr); break;
        case 4: g_dialog->GetListBox(10)->SelectItem(a); break;
        case 5: g_dialog->GetSlider(7)->SetRange(a, b); break;
        case 6: g_dialog->GetEditBox(8)->SetText(u"\xD800z\xDC00", p[1] & 1); break;
        case 7: g_dialog->GetControl(1 + p[1] % 10)->SetEnabled(a & 1); break;
        case 8: g_dialog->GetControl(1 + p[1] % 10)->SetVisible(a & 1); break;
        default: g_dialog->GetComboBox(6)->SetDropHeight(UINT(uint16_t(a) % 200)); break;
      }
    } else if (op < 240) {
      g_dialog->GetListBox(10)->SetBorder(a % 40, b % 40);
      if (g_dialog) g_dialog->GetEditBox(8)->SetBorderWidth(a % 20);
    } else if (op < 250) {
      device->BeginScene();
      g_dialog->OnRender(float(uint8_t(a)) / 16.0f);
      device->EndScene();
    } else {
      g_dialog->Refresh();
    }
  }
  delete g_dialog;
  g_dialog = nullptr;
  return 0;
}
