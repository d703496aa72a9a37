// A message map is a plain table: each row names a message (and, for WM_COMMAND, the control or
// command id) and the one member function that handles it. The rows below crack the message's
// parameters for the handler, so a handler never sees WPARAM or LPARAM.
#pragma once

#include <windows.h>

#include <cstddef>

class CCmdTarget;

// One row: the message, for WM_COMMAND the id and notification code, and the handler's cracker.
struct MessageMapEntry
{
    UINT message;
    UINT commandId;
    UINT notifyCode;
    LRESULT (*invoke)(CCmdTarget &target, WPARAM wParam, LPARAM lParam);
};

// A class's own rows and the map of its base class, searched when no row of its own matches.
struct MessageMap
{
    const MessageMap *base;
    const MessageMapEntry *entries;
    std::size_t count;
};

template <std::size_t Count>
constexpr MessageMap MakeMessageMap(const MessageMap *base, const MessageMapEntry (&entries)[Count])
{
    return MessageMap{base, entries, Count};
}

namespace message_map_detail {
template <typename Handler> struct HandlerClass;
template <typename Class, typename Result, typename... Args> struct HandlerClass<Result (Class::*)(Args...)>
{
    using type = Class;
};

// The object a row's handler belongs to, reached from the target the dispatcher holds.
template <auto Handler> typename HandlerClass<decltype(Handler)>::type &Owner(CCmdTarget &target)
{
    return static_cast<typename HandlerClass<decltype(Handler)>::type &>(target);
}

// The cracker of a handler that takes nothing and returns nothing.
template <auto Handler> LRESULT CallWithoutArguments(CCmdTarget &target, WPARAM, LPARAM)
{
    (Owner<Handler>(target).*Handler)();
    return 0;
}
} // namespace message_map_detail

// WM_COMMAND with notification code 0: a menu command, or a button's BN_CLICKED (also code 0).
// Handler: void OnSomething().
template <UINT Id, auto Handler> constexpr MessageMapEntry OnCommand()
{
    return {WM_COMMAND, Id, 0, &message_map_detail::CallWithoutArguments<Handler>};
}

// WM_COMMAND with BN_CLICKED from button `Id`. Handler: void OnBnClickedSomething().
template <UINT Id, auto Handler> constexpr MessageMapEntry OnBnClicked()
{
    static_assert(BN_CLICKED == 0, "a click arrives as a plain command");
    return OnCommand<Id, Handler>();
}

// WM_INITDIALOG. Handler: BOOL OnInitDialog(); TRUE lets the dialog set the focus itself.
template <auto Handler> constexpr MessageMapEntry OnWmInitDialog()
{
    return {WM_INITDIALOG, 0, 0, [](CCmdTarget &target, WPARAM, LPARAM) -> LRESULT {
                return (message_map_detail::Owner<Handler>(target).*Handler)();
            }};
}

// WM_SYSCOMMAND. Handler: void OnSysCommand(UINT id, LPARAM param).
template <auto Handler> constexpr MessageMapEntry OnWmSysCommand()
{
    return {WM_SYSCOMMAND, 0, 0, [](CCmdTarget &target, WPARAM wParam, LPARAM lParam) -> LRESULT {
                (message_map_detail::Owner<Handler>(target).*Handler)(static_cast<UINT>(wParam), lParam);
                return 0;
            }};
}

// WM_PAINT. Handler: void OnPaint().
template <auto Handler> constexpr MessageMapEntry OnWmPaint()
{
    return {WM_PAINT, 0, 0, &message_map_detail::CallWithoutArguments<Handler>};
}

// WM_QUERYDRAGICON. Handler: HCURSOR OnQueryDragIcon(); the icon shown while dragging.
template <auto Handler> constexpr MessageMapEntry OnWmQueryDragIcon()
{
    return {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget &target, WPARAM, LPARAM) -> LRESULT {
                return reinterpret_cast<LRESULT>((message_map_detail::Owner<Handler>(target).*Handler)());
            }};
}

// WM_CLOSE. Handler: void OnClose().
template <auto Handler> constexpr MessageMapEntry OnWmClose()
{
    return {WM_CLOSE, 0, 0, &message_map_detail::CallWithoutArguments<Handler>};
}

// WM_TIMER. Handler: void OnTimer(UINT_PTR timerId).
template <auto Handler> constexpr MessageMapEntry OnWmTimer()
{
    return {WM_TIMER, 0, 0, [](CCmdTarget &target, WPARAM wParam, LPARAM) -> LRESULT {
                (message_map_detail::Owner<Handler>(target).*Handler)(static_cast<UINT_PTR>(wParam));
                return 0;
            }};
}

// Any message, typically a private WM_APP one. Handler: LRESULT OnSomething(WPARAM, LPARAM).
template <UINT Message, auto Handler> constexpr MessageMapEntry OnMessage()
{
    return {Message, 0, 0, [](CCmdTarget &target, WPARAM wParam, LPARAM lParam) -> LRESULT {
                return (message_map_detail::Owner<Handler>(target).*Handler)(wParam, lParam);
            }};
}
