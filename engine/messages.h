// The texts of the engine's message boxes, as Windows-1251 bytes.
#pragma once

#include "cp1251_text.h"

namespace messages {

// Captions and texts for the boxes that the step function and both passes show. kStepFailed goes
// to the box as it stands; the others are printf formats whose first argument is the current path,
// and report() supplies nothing else.
constexpr auto kCaptionError = cp1251("Ошибка!");
constexpr auto kCaptionStepFailed = cp1251("Error!");
constexpr auto kStepFailed = cp1251(
    "Ошибка во врмея установки патча!\nФайлы игры могут быть повреждены!\n"
    "Процесс продолжится после нажатия кнопки...");
constexpr auto kCannotOpen = cp1251("%s:\nНе могу открыть файл!");
// Needs two ints after the path: the found size, then the expected one.
constexpr auto kSizeDiffers = cp1251(
    "%s:\nРазмер файла отличается от оригинального!\nВаш файл: %d, оригинальный: %d\n"
    "Применить патч в любом случае?\nРекомендуется выбрать НЕТ");
// Needs two unsigned values after the path, in the same order.
constexpr auto kCrcDiffers = cp1251(
    "%s:\nНе совпадает CRC!\nВаш файл: %X, оригинал: %X\nОтключить проверку CRC?\n"
    "Рекомендуется выбрать НЕТ");
constexpr auto kCannotRead = cp1251("%s:\nНе могу прочитать файл!");
constexpr auto kCannotWrite = cp1251("%s:\nНе могу записать файл!\nФайл оставлен без изменений.");
constexpr auto kNoMemory = cp1251("%s:\nНе хватает памяти для обработки файла!");
constexpr auto kPathTooLong = cp1251("%s...:\nСлишком длинный путь к файлу (больше 255 знаков)!");
constexpr auto kDamagedEntry = cp1251("%s:\nДанные патча для этого файла повреждены!");

}  // namespace messages
