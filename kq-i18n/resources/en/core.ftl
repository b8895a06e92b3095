### Domain texts shared by every client of the service.

## Language
lang-name = English
core-ticket-count =
    { $count ->
        [one] { $count } ticket
       *[other] { $count } tickets
    }

## Booking texts
core-booking-empty = Please enter a duration, e.g. 1h 30m.
core-booking-invalid-token = Cannot read “{ $token }” (e.g. 1h 30m, 1d, 1:30, -2h [2026-12-26]).
core-booking-invalid-date = Invalid date “{ $date }” (YYYY-MM-DD or DD.MM.YYYY).
core-booking-zero = A booking must not be zero.
core-booking-preview = { $duration } on { $date }
core-booking-preview-correction = Correction −{ $duration } on { $date }

## Calendar
core-weekday-short-mon = Mon
core-weekday-short-tue = Tue
core-weekday-short-wed = Wed
core-weekday-short-thu = Thu
core-weekday-short-fri = Fri
core-weekday-short-sat = Sat
core-weekday-short-sun = Sun
core-weekday-mon = Monday
core-weekday-tue = Tuesday
core-weekday-wed = Wednesday
core-weekday-thu = Thursday
core-weekday-fri = Friday
core-weekday-sat = Saturday
core-weekday-sun = Sunday
core-month-1 = January
core-month-2 = February
core-month-3 = March
core-month-4 = April
core-month-5 = May
core-month-6 = June
core-month-7 = July
core-month-8 = August
core-month-9 = September
core-month-10 = October
core-month-11 = November
core-month-12 = December

## Activity log
core-activity-started = Started
core-activity-stopped = Stopped after { $duration }
core-activity-booked = Booked { $duration }
core-activity-corrected = Corrected −{ $duration }
core-activity-deleted = Deleted ({ $duration })
core-activity-booked-for = Booked { $duration } for { $date }
core-activity-corrected-for = Corrected −{ $duration } for { $date }
core-activity-deleted-for = Deleted ({ $duration }) for { $date }
core-activity-working-time = Working time
core-activity-this-device = this device
core-activity-via-service = via the service
core-activity-via = via { $kind } ({ $name })

## Device kinds
core-device-browser = browser
core-device-gnome = GNOME
core-device-macos = Mac
core-device-linux = Linux
core-device-cosmic = COSMIC
core-device-web = web
core-device-other = other device
