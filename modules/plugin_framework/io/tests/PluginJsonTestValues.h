#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>

/** Values for the tests of the JSON writer and reader: objects made in place, random nested
    values of every kind JUCE's JSON code meets, and a comparison that tells apart what
    juce::var's own equality takes as equal (an int and a double of one value, 0 and -0). */
namespace PluginJsonTestValues
{
    inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* made = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            made->setProperty (name, value);
        return juce::var (made);
    }

    /** A random value of every kind the writer meets, up to the given depth. */
    inline juce::var randomValue (std::mt19937& random, int depth)
    {
        static const juce::String pieces[] = { "a", "Preset", " ", "\"", "\\", "/", "\t", "\r\n", "\x01", "\x7f",
                                               juce::String::fromUTF8 ("\xc3\xa9"), juce::String::fromUTF8 ("\xe2\x82\xac"),
                                               juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), "{[:,]}" };
        const auto kind = std::uniform_int_distribution<int> (0, depth > 0 ? 8 : 6) (random);
        std::uniform_real_distribution<double> real (-1.0, 1.0);
        switch (kind)
        {
            case 0: return juce::var();
            case 1: return (random() & 1) != 0;
            case 2: return (int) ((juce::int64) random() - ((juce::int64) 1 << 31));
            case 3: return real (random) * std::pow (10.0, std::uniform_int_distribution<int> (-9, 9) (random));
            case 4: return (double) (float) real (random);
            case 5: return (juce::int64) random() << 20;
            case 6:
            {
                juce::String text;
                for (int i = (int) (random() % 6); i > 0; --i)
                    text += pieces[random() % std::size (pieces)];
                return text;
            }
            case 7:
            {
                juce::Array<juce::var> array;
                for (int i = (int) (random() % 4); i > 0; --i)
                    array.add (randomValue (random, depth - 1));
                return array;
            }
            default:
            {
                auto* made = new juce::DynamicObject();
                for (int i = (int) (random() % 4); i > 0; --i)
                    made->setProperty (randomValue (random, 0).toString() + juce::String (i), randomValue (random, depth - 1));
                return juce::var (made);
            }
        }
    }
    /** Empty when a and b are the same value: the same kinds throughout (int, int64, double,
        bool, string, void, array, object), doubles bit for bit, strings byte for byte, the
        members of objects in the same order; otherwise where and how they differ. */
    inline std::string differenceOf (const juce::var& a, const juce::var& b, const std::string& path = "$")
    {
        const auto kind = [] (const juce::var& v)
        {
            return v.isVoid() ? 0 : v.isUndefined() ? 1 : v.isBool() ? 2 : v.isInt() ? 3 : v.isInt64() ? 4 : v.isDouble() ? 5
                 : v.isString() ? 6 : v.isArray() ? 7 : v.isObject() ? 8 : 9;
        };
        if (kind (a) != kind (b))
            return path + ": kinds " + std::to_string (kind (a)) + " and " + std::to_string (kind (b));

        if (a.isDouble())
        {
            const double x = a, y = b;
            return std::memcmp (&x, &y, sizeof (x)) == 0 ? std::string()
                                                          : path + ": " + juce::String (x, 20).toStdString() + " and " + juce::String (y, 20).toStdString();
        }
        if (a.isString())
            return std::strcmp (a.toString().toRawUTF8(), b.toString().toRawUTF8()) == 0 ? std::string()
                                                                                         : path + ": strings differ";
        if (const auto* array = a.getArray())
        {
            const auto* other = b.getArray();
            if (array->size() != other->size())
                return path + ": arrays of " + std::to_string (array->size()) + " and " + std::to_string (other->size());
            for (int i = 0; i < array->size(); ++i)
                if (auto difference = differenceOf (array->getReference (i), other->getReference (i), path + "[" + std::to_string (i) + "]"); ! difference.empty())
                    return difference;
            return {};
        }
        if (a.isObject())
        {
            const auto& x = a.getDynamicObject()->getProperties();
            const auto& y = b.getDynamicObject()->getProperties();
            if (x.size() != y.size())
                return path + ": objects of " + std::to_string (x.size()) + " and " + std::to_string (y.size()) + " members";
            for (int i = 0; i < x.size(); ++i)
            {
                if (x.getName (i) != y.getName (i))
                    return path + ": member " + std::to_string (i) + " named " + x.getName (i).toString().toStdString() + " and " + y.getName (i).toString().toStdString();
                if (auto difference = differenceOf (*x.getVarPointerAt (i), *y.getVarPointerAt (i), path + "." + x.getName (i).toString().toStdString()); ! difference.empty())
                    return difference;
            }
            return {};
        }
        return a.equalsWithSameType (b) ? std::string() : path + ": " + a.toString().toStdString() + " and " + b.toString().toStdString();
    }
} // namespace PluginJsonTestValues
