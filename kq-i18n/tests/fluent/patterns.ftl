### Engine corner cases, formatted by our engine and by the reference implementation.

# Single-line patterns with placeables in every position.
plain = Plain text
leading-placeable = { $a } at the start
trailing-placeable = at the end { $a }
adjacent = {$a}{ $b }{  $c  }
spread-placeable = before {
        $a
    } after
dollar = Costs ${ $a } and 100 $
special-inside = [not] *a* .variant # not a comment {$a}
##  Group comment with two blanks
#
## 

# Multi-line patterns.
inline-multi = First line
    second line
        indented third
    fourth
block-multi =
    Block first
    block second
block-deeper-first =
        deeper first
    shallow second
blank-lines = One

    Two


    Three
trailing-blank-lines = Text
    more   


placeable-line = Text
{ $a } on a line of its own
placeable-start =
    { $a } starts the block
    then text
spaces-after = Spaces after   
  
# Attributes.
with-attributes = Value { $a }
    .placeholder = Placeholder { $b }
    .title =
        Multi-line
        attribute
only-attributes =
    .label = Label only
    .hint = Hint { $a }

# Selects.
count =
    { $n ->
        [0] none
        [one] one item
       *[other] { $n } items
    }
count-inline = You have { $n ->
    [one] one message
   *[other] { $n } messages
} waiting, { $a }.
numeric-first = { $n ->
    [1] exactly one
    [one] category one
    [2] two
    [1000000] a million
   *[other] other
}
category-first = { $n ->
    [one] category one
    [1] exactly one
   *[other] other
}
default-first = { $n ->
   *[other] default first
    [one] later one
    [zero] zero
    [two] two
    [few] few
    [many] many
}
decimal-keys = { $n ->
    [1.0] one point zero
    [-0] minus zero
    [002] two with zeros
   *[3.5] default
}
multi-line-variant = { $n ->
    [one]
        One on its own line
        and a second
   *[other] Others { $a }
        continue
}
nested = { $n ->
    [one] { $m ->
        [one] one and one
       *[other] one and { $m }
    }
   *[other] { $m ->
        [one] { $n } and one
       *[other] { $n } and { $m }
    }
}
select-spaced = {   $n   ->
    [ one ] spaced one
   *[ other ] spaced other
  }
